#pragma once

#include "platform/audio/AudioFormat.h"
#include "platform/audio/Wakeup.h"
#include "platform/audio/dsp/Limiter.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

struct SwrContext;

namespace tonewell {

class SpscRing;

/// The last stage of the graph: converts the upstream stream to the output's rate and channel
/// layout (resampling; mono and multichannel mixed to stereo), keeps the result at or below
/// 0 dBFS with a transparent limiter (volume boosts up to 3.0 never clip), and offers a tap that
/// delivers the output in blocks of N frames on its own thread, never blocking the audio thread.
class MainMixer {
public:
    /// Pulls `frames` frames of upstream audio (input format) into `out`. Audio thread.
    using Source = std::function<void(float* out, int frames)>;
    /// Receives `frames` interleaved frames in the output format, on the tap thread.
    using TapBlock = std::function<void(const float* interleaved, int frames, AudioFormat format)>;

    explicit MainMixer(Source source);
    ~MainMixer();
    MainMixer(const MainMixer&) = delete;
    MainMixer& operator=(const MainMixer&) = delete;

    /// Allocates for one input and output format, output blocks of at most `maxFrames`. Not on
    /// the audio thread, and not while render() runs. The largest upstream pull is
    /// maxUpstreamFrames(maxFrames).
    void prepare(AudioFormat input, AudioFormat output, int maxFrames);
    static int maxUpstreamFrames(int maxFrames);
    AudioFormat inputFormat() const { return m_input; }
    AudioFormat outputFormat() const { return m_output; }
    /// Output frames of delay the limiter's look-ahead adds.
    int latencyFrames() const;

    /// Audio thread: fills `frames` output frames. Never allocates, locks or blocks.
    void render(float* out, int frames);

    /// Main thread. Replaces any tap held.
    void installTap(int bufferFrames, TapBlock block);
    void removeTap();
    bool hasTap() const { return m_tapThread.joinable(); }

private:
    void tapLoop(int bufferFrames, TapBlock block);
    void freeResampler();

    Source m_source;
    AudioFormat m_input;
    AudioFormat m_output;
    Limiter m_limiter;
    SwrContext* m_swr = nullptr;
    std::vector<float> m_inBlock;
    std::vector<float> m_fifo; // converted frames not yet handed out
    int m_fifoFrames = 0;

    std::unique_ptr<SpscRing> m_tapRing;
    std::atomic<bool> m_tapActive{false};
    std::atomic<bool> m_tapQuit{false};
    Wakeup m_tapWake;
    std::thread m_tapThread;
    int m_tapFrames = 0;
    std::atomic<std::size_t> m_tapSamples{0}; // one tap buffer, interleaved
    TapBlock m_tapBlock;
};

} // namespace tonewell
