#pragma once

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace tonewell {

/// Flushes denormals to zero (FTZ and DAZ) for the current thread while alive and restores the
/// caller's floating-point mode afterwards: decaying filter state must never turn denormal, which
/// costs a hundred times the normal speed on x86. Elsewhere it does nothing; kernels built for
/// other processors guard their state themselves.
class DenormalGuard {
public:
#if defined(__SSE__)
    DenormalGuard()
        : m_saved(_mm_getcsr()) {
        _mm_setcsr(m_saved | kFlushToZero | kDenormalsAreZero);
    }
    ~DenormalGuard() {
        _mm_setcsr(m_saved);
    }
#else
    DenormalGuard() = default;
#endif
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
#if defined(__SSE__)
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned m_saved;
#endif
};

} // namespace tonewell
