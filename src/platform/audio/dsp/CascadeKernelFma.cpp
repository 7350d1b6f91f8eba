// Kernels for x86-64 processors with AVX and fused multiply-add. This file alone is built with
// -mfma, and nothing in it runs unless the processor has both: the check lives in
// CascadeKernel.cpp, which is built for the baseline. The cascade is bound by the processor's
// floating-point ports; three fused operations and a subtraction per stage instead of three
// products and four sums, and two stages to a 256-bit register for stereo, are where its speed
// comes from.

#include "platform/audio/dsp/CascadeKernel.h"

#if defined(__FMA__)

#include "platform/audio/dsp/CascadeLoops.h"

#include <cstddef>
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

// A stereo cascade two stages to a 256-bit register, the odd stage one frame behind the even one:
// stage s works on frame n - s at step n, so both halves of a register only ever need what the
// previous step left in the registers, and a frame costs half the instructions. Where the
// pipeline fills and drains, at the start and end of a block, stages run one by one. The
// arithmetic per sample is that of runSteady<PairFma>, bit for bit.
template <int Groups>
void runSkewed(float* io, int frames, int stride, const StageCoefficients* coef, StageState* state,
               int stages, double gain, double gainStep) {
    constexpr int depth = 2 * Groups; // an odd cascade is padded with an identity stage
    if (frames < depth) {
        runSteady<PairFma, 0>(io, frames, stride, coef, state, stages, gain, gainStep);
        return;
    }
    PairFma a1[depth], a2[depth], k[depth], t1[depth], t2[depth];
    PairFma out[depth]; ///< the latest output of each stage
    const PairFma zero = PairFma::splat(0.0);
    for (int s = 0; s < depth; ++s) {
        const bool real = s < stages;
        a1[s] = real ? PairFma::load(coef[s].a1) : zero;
        a2[s] = real ? PairFma::load(coef[s].a2) : zero;
        k[s] = real ? PairFma::load(coef[s].k) : zero;
        t1[s] = real ? PairFma::load(state[s].t1) : zero;
        t2[s] = real ? PairFma::load(state[s].t2) : zero;
        out[s] = zero;
    }
    PairFma g = PairFma::splat(gain);
    const PairFma dg = PairFma::splat(gainStep);
    auto emit = [&](int frame, PairFma y) {
        (y * g).toFloats(io + static_cast<ptrdiff_t>(frame) * stride);
        g = g + dg;
    };

    // Fill: frame f goes through stages 0 .. depth - 2 - f.
    for (int f = 0; f < depth - 1; ++f) {
        PairFma x = PairFma::fromFloats(io + static_cast<ptrdiff_t>(f) * stride);
        for (int s = 0; s <= depth - 2 - f; ++s)
            out[s] = x = stage(x, a1[s], a2[s], k[s], t1[s], t2[s]);
    }

    auto join = [](PairFma low, PairFma high) { return _mm256_set_m128d(high.v, low.v); };
    __m256d ka1[Groups], ka2[Groups], kk[Groups], kt1[Groups], kt2[Groups], kout[Groups];
    for (int p = 0; p < Groups; ++p) {
        ka1[p] = join(a1[2 * p], a1[2 * p + 1]);
        ka2[p] = join(a2[2 * p], a2[2 * p + 1]);
        kk[p] = join(k[2 * p], k[2 * p + 1]);
        kt1[p] = join(t1[2 * p], t1[2 * p + 1]);
        kt2[p] = join(t2[2 * p], t2[2 * p + 1]);
        kout[p] = join(out[2 * p], out[2 * p + 1]);
    }
    for (int n = depth - 1; n < frames; ++n) {
        const __m256d x =
            _mm256_castpd128_pd256(PairFma::fromFloats(io + static_cast<ptrdiff_t>(n) * stride).v);
        // Downwards, so every group still reads its neighbour's output of the previous step.
#pragma GCC unroll 8
        for (int p = Groups - 1; p >= 0; --p) {
            // The even stage takes the odd stage's output of the group below (or the new frame),
            // the odd stage the even one's.
            const __m256d in = p == 0 ? _mm256_permute2f128_pd(x, kout[0], 0x20)
                                      : _mm256_permute2f128_pd(kout[p - 1], kout[p], 0x21);
            const __m256d v = _mm256_sub_pd(in, kt1[p]);
            kt1[p] = _mm256_fmadd_pd(ka1[p], v, kt2[p]);
            kt2[p] = _mm256_fmadd_pd(ka2[p], v, in);
            kout[p] = _mm256_fmadd_pd(kk[p], v, in);
        }
        emit(n - (depth - 1), PairFma{_mm256_extractf128_pd(kout[Groups - 1], 1)});
    }
    for (int p = 0; p < Groups; ++p) {
        t1[2 * p] = {_mm256_castpd256_pd128(kt1[p])};
        t1[2 * p + 1] = {_mm256_extractf128_pd(kt1[p], 1)};
        t2[2 * p] = {_mm256_castpd256_pd128(kt2[p])};
        t2[2 * p + 1] = {_mm256_extractf128_pd(kt2[p], 1)};
        out[2 * p] = {_mm256_castpd256_pd128(kout[p])};
        out[2 * p + 1] = {_mm256_extractf128_pd(kout[p], 1)};
    }

    // Drain: frame f still has stages frames - f .. depth - 1 to go.
    for (int f = frames - depth + 1; f < frames; ++f) {
        const int first = frames - f;
        PairFma x = out[first - 1];
        for (int s = first; s < depth; ++s)
            out[s] = x = stage(x, a1[s], a2[s], k[s], t1[s], t2[s]);
        emit(f, x);
    }
    for (int s = 0; s < stages; ++s) {
        t1[s].store(state[s].t1);
        t2[s].store(state[s].t2);
    }
}

constexpr RunFn kPairFma[kMaxFixedStages + 1] = {
    &runSteady<PairFma, 0>, &runSteady<PairFma, 1>, &runSkewed<1>, &runSkewed<2>, &runSkewed<2>,
    &runSkewed<3>,          &runSkewed<3>,          &runSkewed<4>, &runSkewed<4>, &runSkewed<5>,
    &runSkewed<5>,          &runSkewed<6>,          &runSkewed<6>, &runSkewed<7>, &runSkewed<7>,
    &runSkewed<8>,          &runSkewed<8>};

const Kernels kFma{kPairFma, SteadyTable<MonoFma>::entries, &runGlide<PairFma>, &runGlide<MonoFma>,
                   "avx-fma"};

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
