#pragma once

#include <atomic>
#include <chrono>
#include <semaphore>

namespace tonewell {

/// Wakes one waiting thread; safe to notify from the audio thread (no lock, at most one system
/// call) as often as it likes: notifications that arrive while one is pending merge into it.
class Wakeup {
public:
    void notify() {
        if (!m_pending.exchange(true, std::memory_order_acq_rel))
            m_semaphore.release();
    }

    /// Waits for a notification or the timeout; true when notified. The waiter then looks at
    /// the shared state itself, so a notification merged into an earlier one is never lost.
    template <class Rep, class Period> bool waitFor(std::chrono::duration<Rep, Period> timeout) {
        const bool notified = m_semaphore.try_acquire_for(timeout);
        if (notified)
            m_pending.store(false, std::memory_order_release);
        return notified;
    }

private:
    std::binary_semaphore m_semaphore{0};
    std::atomic<bool> m_pending{false};
};

} // namespace tonewell
