#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace tonewell {

/// The clock of the device-less outputs: a thread that runs `tick` once per block period, paced
/// by the steady clock the way a sound card consuming `blockFrames` frames at `sampleRate` would.
/// After a stall of more than a few blocks it resynchronises rather than running the missed
/// blocks back to back.
class PacedRenderThread {
public:
    /// Runs on the paced thread; returning false ends the thread.
    using Tick = std::function<bool()>;

    PacedRenderThread() = default;
    ~PacedRenderThread();
    PacedRenderThread(const PacedRenderThread&) = delete;
    PacedRenderThread& operator=(const PacedRenderThread&) = delete;

    /// Stops a previous run first.
    void start(double sampleRate, int blockFrames, Tick tick);
    /// Joins the thread: when it returns `tick` is no longer running. Not from inside `tick`.
    void stop();
    /// False before start, after stop, and once `tick` returned false.
    bool isRunning() const { return m_running; }

private:
    void run(double sampleRate, int blockFrames);

    Tick m_tick;
    std::thread m_thread;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_running{false};
};

} // namespace tonewell
