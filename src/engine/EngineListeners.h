#pragma once

#include "platform/audio/AudioFormat.h"

#include <QString>
#include <mutex>

namespace tonewell {

/// One block of tapped output: interleaved float frames, valid only during the call.
struct PcmBuffer {
    const float* data = nullptr;
    int frames = 0;
    AudioFormat format;
};

/// What the player page hears from the engine. Main thread.
class AudioManagerDelegate {
public:
    virtual ~AudioManagerDelegate() = default;
    virtual void audioManagerDidUpdateTime(const QString& elapsedText,
                                           const QString& remainingText) = 0;
    virtual void audioManagerDidFinish(const QString& elapsedText,
                                       const QString& remainingText) = 0;
    /// The engine resumed playing: show the playing state (the page leaves the engine alone).
    virtual void audioManagerDidResume() {}
};

/// What the visualizer hears from the engine: every tapped block, on the tap thread.
class AudioManagerBufferDelegate {
public:
    virtual ~AudioManagerBufferDelegate() = default;
    virtual void audioManagerDidReceiveBuffer(const PcmBuffer& buffer) = 0;
};

/// The holder of the engine's two optional listeners, owned by the application with the engine;
/// a call is skipped when its listener is absent. The listeners are not owned.
class EngineListeners {
public:
    AudioManagerDelegate* audioManagerDelegate = nullptr; ///< set by the player page

    /// Sets (or with null, removes) the visualizer's listener. Waits while a call to the one it
    /// replaces is in progress, and no call reaches that one after this returns, so its owner
    /// may delete it then. Not from inside the listener's own call.
    void setAudioManagerBufferDelegate(AudioManagerBufferDelegate* delegate);
    AudioManagerBufferDelegate* audioManagerBufferDelegate() const;
    /// Tap thread: hands `buffer` to the listener, if one is set.
    void deliverBuffer(const PcmBuffer& buffer);

private:
    // Held for each call; the tap thread may wait for it, the audio thread never takes it.
    mutable std::mutex m_bufferDelegateMutex;
    AudioManagerBufferDelegate* m_audioManagerBufferDelegate = nullptr;
};

} // namespace tonewell
