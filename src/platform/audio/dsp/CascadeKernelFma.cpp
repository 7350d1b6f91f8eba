// Kernels for x86-64 processors with fused multiply-add (with AVX, its three-operand encoding).
// This file alone is built with -mfma, and nothing in it runs unless the processor has FMA: the
// check lives in CascadeKernel.cpp, which is built for the baseline.
// Three fused operations and a subtraction per stage instead of three products and four sums
// roughly halves the time of the cascade.

#include "platform/audio/dsp/CascadeKernel.h"

#if defined(__FMA__)

#include "platform/audio/dsp/CascadeLoops.h"

#include <immintrin.h>

namespace tonewell::cascade {

namespace {

struct MonoFma {
    __m128d v; ///< the channel in the low element
    static MonoFma fromFloats(const float* p) {
        return {_mm_cvtss_sd(_mm_setzero_pd(), _mm_load_ss(p))};
    }
    void toFloats(float* p) const { _mm_store_ss(p, _mm_cvtsd_ss(_mm_setzero_ps(), v)); }
    static MonoFma load(const double* p) { return {_mm_load_sd(p)}; }
    void store(double* p) const { _mm_store_sd(p, v); }
    static MonoFma splat(double d) { return {_mm_set_sd(d)}; }
    static MonoFma mulAdd(MonoFma a, MonoFma b, MonoFma c) { return {_mm_fmadd_sd(a.v, b.v, c.v)}; }
    friend MonoFma operator+(MonoFma a, MonoFma b) { return {_mm_add_sd(a.v, b.v)}; }
    friend MonoFma operator-(MonoFma a, MonoFma b) { return {_mm_sub_sd(a.v, b.v)}; }
    friend MonoFma operator*(MonoFma a, MonoFma b) { return {_mm_mul_sd(a.v, b.v)}; }
};

struct PairFma {
    __m128d v;
    static PairFma fromFloats(const float* p) {
        const __m128i bits = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return {_mm_cvtps_pd(_mm_castsi128_ps(bits))};
    }
    void toFloats(float* p) const {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(v)));
    }
    static PairFma load(const double* p) { return {_mm_load_pd(p)}; }
    void store(double* p) const { _mm_store_pd(p, v); }
    static PairFma splat(double d) { return {_mm_set1_pd(d)}; }
    static PairFma mulAdd(PairFma a, PairFma b, PairFma c) { return {_mm_fmadd_pd(a.v, b.v, c.v)}; }
    friend PairFma operator+(PairFma a, PairFma b) { return {_mm_add_pd(a.v, b.v)}; }
    friend PairFma operator-(PairFma a, PairFma b) { return {_mm_sub_pd(a.v, b.v)}; }
    friend PairFma operator*(PairFma a, PairFma b) { return {_mm_mul_pd(a.v, b.v)}; }
};

const Kernels kFma{SteadyTable<PairFma>::entries, SteadyTable<MonoFma>::entries, &runGlide<PairFma>,
                   &runGlide<MonoFma>, "fma"};

} // namespace

const Kernels* fmaKernelTable() {
    return &kFma;
}

} // namespace tonewell::cascade

#else

namespace tonewell::cascade {

const Kernels* fmaKernelTable() {
    return nullptr;
}

} // namespace tonewell::cascade

#endif
