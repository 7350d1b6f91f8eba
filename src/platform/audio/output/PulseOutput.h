#pragma once

#include "platform/audio/output/AudioOutput.h"
#include "platform/audio/output/PulseHandles.h"

#include <atomic>
#include <functional>
#include <string>

namespace tonewell {

/// Plays through the PulseAudio server (or any server that speaks its protocol) with the
/// asynchronous API. The audio thread is libpulse's main-loop thread: the server asks for bytes,
/// we render that many frames straight into the stream's own memory. `open()`, `start()` and
/// `stop()` are called from one control thread, never from the render callback.
class PulseOutput final : public AudioOutput {
public:
    PulseOutput();
    ~PulseOutput() override;
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    std::string name() const override { return "pulse"; }
    /// Connects to the default server (PULSE_SERVER is honoured) and takes the default sink's
    /// sample rate. Gives up after about two seconds when no server answers.
    bool open(std::string* error) override;
    AudioFormat format() const override;
    int maxBlockFrames() const override;
    bool start(RenderCallback render, std::string* error) override;
    void stop() override;
    /// False once stopped, and also when the server went away or refused the stream.
    bool isRunning() const override;

private:
    void close();
    /// Called with the main-loop lock held; they return why they failed, or "".
    std::string connectContext();
    std::string learnSampleRate();
    std::string connectStream();
    /// Waits on the main loop until `done()` holds, the context fails or the timeout passes.
    /// Called with the main-loop lock held.
    bool waitUntil(const std::function<bool()>& done);
    bool contextGood() const;
    /// Loop thread, lock held: the server or the stream failed.
    void lost();
    std::string contextError() const;

    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onWrite(pa_stream* stream, size_t bytes, void* self);
    static void onEvent(pa_stream* stream, const char* name, pa_proplist* data, void* self);

    pulse::Mainloop m_mainloop;
    pulse::Context m_context;
    pulse::Stream m_stream;
    RenderCallback m_render;
    unsigned m_sampleRate = 0;
    std::atomic<bool> m_running{false};
};

} // namespace tonewell
