/*
 * Builds the cascade kernel tables for the baseline instruction set and chooses, once, between
 * them and the fused multiply-add tables. Mono and Pair are the lane types that the loops in
 * CascadeLoops.h are instantiated over. Mono holds one channel as a double. Pair holds both
 * channels of a stereo frame, in one SSE2 register when the build has SSE2 and as two doubles
 * otherwise. bestKernels() asks fmaKernels(), which checks the processor at run time, and keeps
 * the answer in a function-local static.
 */
#include "platform/audio/dsp/CascadeKernel.h"

#include "platform/audio/dsp/CascadeLoops.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tonewell::cascade {

namespace {

struct Mono {
    double v;
    static Mono fromFloats(const float* p) { return {static_cast<double>(p[0])}; }
    void toFloats(float* p) const { p[0] = static_cast<float>(v); }
    static Mono load(const double* p) { return {p[0]}; }
    void store(double* p) const { p[0] = v; }
    static Mono splat(double d) { return {d}; }
    static Mono mulAdd(Mono a, Mono b, Mono c) { return {a.v * b.v + c.v}; }
    friend Mono operator+(Mono a, Mono b) { return {a.v + b.v}; }
    friend Mono operator-(Mono a, Mono b) { return {a.v - b.v}; }
    friend Mono operator*(Mono a, Mono b) { return {a.v * b.v}; }
};

#if defined(__SSE2__)
// Both channels of a stereo frame in one register.
struct Pair {
    __m128d v;
    static Pair fromFloats(const float* p) {
        // Loads 8 bytes, the two floats of one stereo frame, and widens them to two doubles.
        const __m128i bits = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return {_mm_cvtps_pd(_mm_castsi128_ps(bits))};
    }
    void toFloats(float* p) const {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(v)));
    }
    static Pair load(const double* p) { return {_mm_load_pd(p)}; }
    void store(double* p) const { _mm_store_pd(p, v); }
    static Pair splat(double d) { return {_mm_set1_pd(d)}; }
    static Pair mulAdd(Pair a, Pair b, Pair c) { return {_mm_add_pd(_mm_mul_pd(a.v, b.v), c.v)}; }
    friend Pair operator+(Pair a, Pair b) { return {_mm_add_pd(a.v, b.v)}; }
    friend Pair operator-(Pair a, Pair b) { return {_mm_sub_pd(a.v, b.v)}; }
    friend Pair operator*(Pair a, Pair b) { return {_mm_mul_pd(a.v, b.v)}; }
};
#else
struct Pair {
    double l, r;
    static Pair fromFloats(const float* p) {
        return {static_cast<double>(p[0]), static_cast<double>(p[1])};
    }
    void toFloats(float* p) const {
        p[0] = static_cast<float>(l);
        p[1] = static_cast<float>(r);
    }
    static Pair load(const double* p) { return {p[0], p[1]}; }
    void store(double* p) const {
        p[0] = l;
        p[1] = r;
    }
    static Pair splat(double d) { return {d, d}; }
    static Pair mulAdd(Pair a, Pair b, Pair c) { return {a.l * b.l + c.l, a.r * b.r + c.r}; }
    friend Pair operator+(Pair a, Pair b) { return {a.l + b.l, a.r + b.r}; }
    friend Pair operator-(Pair a, Pair b) { return {a.l - b.l, a.r - b.r}; }
    friend Pair operator*(Pair a, Pair b) { return {a.l * b.l, a.r * b.r}; }
};
#endif

#if defined(__SSE2__)
constexpr const char* kBaselineName = "sse2";
#else
constexpr const char* kBaselineName = "scalar";
#endif

const Kernels kBaseline{SteadyTable<Pair>::entries, SteadyTable<Mono>::entries, &runGlide<Pair>,
                        &runGlide<Mono>, kBaselineName};

} // namespace

const Kernels& baselineKernels() {
    return kBaseline;
}

const Kernels* fmaKernels() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // The processor data must be initialised before __builtin_cpu_supports is asked.
    // fmaKernelTable() is returned only when both AVX and FMA are present, so its -mfma code runs
    // on no other processor.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx") && __builtin_cpu_supports("fma"))
        return fmaKernelTable();
#endif
    return nullptr;
}

const Kernels& bestKernels() {
    // A function-local static is initialised once and thread-safely, so the processor check runs
    // only on the first call. That is why the header asks for this call off the audio thread.
    static const Kernels& best = []() -> const Kernels& {
        const Kernels* fma = fmaKernels();
        return fma != nullptr ? *fma : kBaseline;
    }();
    return best;
}

} // namespace tonewell::cascade
