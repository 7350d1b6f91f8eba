#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tonewell {

/// Wakes one waiting thread; safe to notify from the audio thread (no lock, at most one system
/// call) as often as it likes: notifications that arrive while one is pending merge into it.
/// A futex of its own: the standard library's timed semaphore waits spin on sched_yield first,
/// which costs a waiting thread more than the work it waits for.
class Wakeup {
public:
    void notify();

    /// Waits for a notification or the timeout; true when notified. The waiter then looks at
    /// the shared state itself, so a notification merged into an earlier one is never lost.
    bool waitFor(std::chrono::nanoseconds timeout);

private:
    std::atomic<uint32_t> m_pending{0};
};

} // namespace tonewell
