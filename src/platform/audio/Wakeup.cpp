/*
 * A futex word serves as a one-shot flag: notify() sets it to 1 and makes the wake system call
 * only on the change from 0, so repeated notifications merge, and waitFor() takes a pending
 * notification at once or sleeps until woken or timed out.
 */
#include "platform/audio/Wakeup.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace tonewell {

namespace {
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

uint32_t* word(std::atomic<uint32_t>& value) {
    return reinterpret_cast<uint32_t*>(&value);
}
} // namespace

void Wakeup::notify() {
    if (m_pending.exchange(1, std::memory_order_acq_rel) == 0)
        syscall(SYS_futex, word(m_pending), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool Wakeup::waitFor(std::chrono::nanoseconds timeout) {
    if (m_pending.exchange(0, std::memory_order_acq_rel) == 1)
        return true;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    // Splits the timeout into whole seconds and leftover nanoseconds, so 1.5e9 ns becomes {1,
    // 500000000}.
    timespec relative{static_cast<time_t>(seconds.count()),
                      static_cast<long>((timeout - seconds).count())};
    // Sleeps only while the word is still 0, so a notify after the exchange is not missed.
    syscall(SYS_futex, word(m_pending), FUTEX_WAIT_PRIVATE, 0, &relative, nullptr, 0);
    // The sleep may end by a timeout or a spurious wake, so the word is checked again.
    return m_pending.exchange(0, std::memory_order_acq_rel) == 1;
}

} // namespace tonewell
