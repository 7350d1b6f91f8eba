#pragma once

#include "platform/audio/AudioFormat.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace tonewell {

class AudioFile;

/// Plays one scheduled file, or a segment of it, into the graph in the format it was prepared
/// for (the file's own format: the graph prepares the node when it connects for a file).
///
/// A decoder thread reads the file ahead into a lock-free ring; `render()` on the audio thread
/// takes from it. A schedule's completion runs once, when its last frame has been rendered (on
/// the decoder thread) or when `stop()` drops it (on the caller's thread, before `stop()`
/// returns). Once `stop()` or a new schedule returns, no completion of an older schedule runs.
///
/// Control calls come from one thread (the main thread); `render()` from the audio thread only.
class PlayerNode {
public:
    using Completion = std::function<void()>;

    PlayerNode();
    ~PlayerNode();
    PlayerNode(const PlayerNode&) = delete;
    PlayerNode& operator=(const PlayerNode&) = delete;

    /// Schedules `frameCount` frames from `startFrame` (the whole file: 0 and its length). Any
    /// schedule held is dropped first, its completion run.
    void scheduleSegment(std::shared_ptr<AudioFile> file, int64_t startFrame, int64_t frameCount,
                         Completion completion);
    void scheduleFile(std::shared_ptr<AudioFile> file, Completion completion);
    /// The schedule held: its first frame and frame count. None when nothing is scheduled.
    std::optional<std::pair<int64_t, int64_t>> scheduledSegment() const;

    void play();
    void pause();
    /// Drops the schedule (running its completion), stops, and forgets the sample time.
    void stop();
    bool isPlaying() const;

    /// Frames rendered since the node last started playing from stopped, in the file's frames;
    /// none while stopped. Counts silence played after the schedule ran out, as a clock does.
    std::optional<int64_t> sampleTime() const;

    /// Linear gain, 0 … 3; applied with a ramp.
    void setVolume(float volume);
    float volume() const;

    /// Sets what `render()` produces. Not while render() runs: the graph calls it under the
    /// same flag that keeps the audio thread out while the rest of the chain is reconnected.
    void prepare(AudioFormat format);
    /// The prepared format. Invalid before prepare().
    AudioFormat outputFormat() const;

    /// Audio thread: fills `frames` interleaved frames in outputFormat(): silence when not
    /// playing, or when the schedule's file has another channel count. Never allocates, locks
    /// or blocks.
    void render(float* out, int frames);

    /// Offline rendering only: blocks until `frames` frames are ready or the schedule has been
    /// read to its end, so a faster-than-real-time pull never sees an underrun.
    void waitForFrames(int frames);
    /// True once the schedule has been rendered to its last frame (or nothing is scheduled).
    bool isScheduleDone() const;

private:
    struct Segment;

    void decoderLoop();
    void dropSegment();
    void finishRender(float* out, int frames, int written, int channels);

    std::shared_ptr<Segment> m_segment; // main thread's view
    // The audio thread's view and its pass counter (odd while render() runs). Both are only
    // accessed sequentially consistently: see dropSegment().
    std::atomic<Segment*> m_live{nullptr};
    std::atomic<uint64_t> m_renderEpoch{0};

    enum class State { Stopped, Playing, Paused };
    std::atomic<State> m_state{State::Stopped};
    std::atomic<int64_t> m_renderedFrames{0};
    std::atomic<bool> m_resetClock{false};
    std::atomic<float> m_volume{1.0f};
    std::atomic<bool> m_snapVolume{false};
    float m_appliedVolume = 1.0f; // audio thread
    float m_gate = 0.0f;          // audio thread: fade in after play, tail out after stop/pause
    float m_tail[8] = {};         // audio thread: last output frame, decayed on a cut
    const Segment* m_lastSegment = nullptr; // audio thread: identity only, never dereferenced
    AudioFormat m_format;
    std::atomic<int> m_channels{0};

    std::mutex m_completionMutex; // held while a completion runs
    std::mutex m_decoderMutex;
    std::shared_ptr<Segment> m_work; // the decoder thread's current segment
    std::condition_variable m_decoderWake;
    bool m_quit = false;
    std::thread m_decoder;
};

} // namespace tonewell
