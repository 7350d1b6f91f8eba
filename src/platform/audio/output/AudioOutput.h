#pragma once

#include "platform/audio/AudioFormat.h"

#include <functional>
#include <memory>
#include <string>

namespace tonewell {

/// Where the graph's final audio goes. A backend owns the audio thread: after `start()` it calls
/// the render callback from that thread, repeatedly, for blocks of interleaved float frames in
/// `format()`. The callback must fill all `frames` frames.
class AudioOutput {
public:
    /// Called on the audio thread; must not allocate, lock or log.
    using RenderCallback = std::function<void(float* interleaved, int frames)>;
    /// Called on the output's own thread when the device goes away while running (the sound
    /// server quit or dropped the stream, the file could not be written): at most once per
    /// start(), never after stop() has returned. Must not block. `reason` is a short phrase.
    using FailureCallback = std::function<void(const std::string& reason)>;
    /// Called on the output's own thread when the sound server asks to pause the stream (true:
    /// a call started) or lets it go on (false). Must not block.
    using CorkRequestCallback = std::function<void(bool cork)>;

    virtual ~AudioOutput() = default;

    /// Short name for messages: "pulse", "null", "wav".
    virtual std::string name() const = 0;
    /// Connects to the device and learns its format. False with `error` when it cannot.
    virtual bool open(std::string* error) = 0;
    /// Valid after a successful open(); always 2 channels.
    virtual AudioFormat format() const = 0;
    /// Largest block the callback is asked for.
    virtual int maxBlockFrames() const = 0;
    virtual bool start(RenderCallback render, std::string* error) = 0;
    /// Stops calling the callback; when it returns the audio thread no longer runs it.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    /// Set before start().
    void setFailureCallback(FailureCallback callback) { m_failureCallback = std::move(callback); }
    /// Set before start().
    void setCorkRequestCallback(CorkRequestCallback callback) {
        m_corkRequestCallback = std::move(callback);
    }

protected:
    void reportFailure(const std::string& reason) const {
        if (m_failureCallback)
            m_failureCallback(reason);
    }

    void reportCorkRequest(bool cork) const {
        if (m_corkRequestCallback)
            m_corkRequestCallback(cork);
    }

private:
    FailureCallback m_failureCallback;
    CorkRequestCallback m_corkRequestCallback;
};

/// Builds the output named by `name`: "pulse", "null", "wav:PATH", or "" for automatic (pulse,
/// else null). The returned output is opened. For automatic choice, when no sound server answers
/// the null output is returned and `notice` says so.
std::unique_ptr<AudioOutput> createAudioOutput(const std::string& name, std::string* notice,
                                               std::string* error);

} // namespace tonewell
