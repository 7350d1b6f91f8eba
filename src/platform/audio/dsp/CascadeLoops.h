#pragma once

#include "platform/audio/dsp/CascadeKernel.h"

// The cascade loops, written once over a lane type and compiled per instruction set. A lane is a
// register of one or two channels of doubles with fromFloats/toFloats (its channels of one
// interleaved frame), load/store (two doubles), splat, +, -, * and mulAdd(a, b, c) = a * b + c.
// Include this only in a kernel source and instantiate it with lane types of internal linkage, so
// that code built for one instruction set never stands in for another's at link time.

namespace tonewell::cascade {

#if !defined(__SSE__)
// Without a flush-to-zero mode a constant far below audibility keeps the recursions out of the
// denormal range in silence. The peaking stages pass DC unchanged, so it is taken off again.
inline constexpr double kAntiDenormal = 1e-20;
#endif

// One stage: H(z) = 1 + k (1 - z^-2) / (1 + a1 z^-1 + a2 z^-2) in transposed direct form II with
// negated states. Every frame passes through every stage before the next frame starts, so the
// stages' recursions overlap in the pipeline instead of waiting on each other.
template <class Lane> inline Lane stage(Lane x, Lane a1, Lane a2, Lane k, Lane& t1, Lane& t2) {
    const Lane v = x - t1;
    t1 = Lane::mulAdd(a1, v, t2);
    t2 = Lane::mulAdd(a2, v, x);
    return Lane::mulAdd(k, v, x);
}

template <class Lane> inline Lane enter(const float* io) {
#if defined(__SSE__)
    return Lane::fromFloats(io);
#else
    return Lane::fromFloats(io) + Lane::splat(kAntiDenormal);
#endif
}

template <class Lane> inline void leave(Lane x, Lane gain, float* io) {
#if !defined(__SSE__)
    x = x - Lane::splat(kAntiDenormal);
#endif
    (x * gain).toFloats(io);
}

/// Steady parameters. `Fixed` > 0 is the stage count known at compile time: the stages' memory is
/// held in registers for the whole block. `Fixed` == 0 takes the count from `stages`.
template <class Lane, int Fixed>
void runSteady(float* io, int frames, int stride, const StageCoefficients* coef, StageState* state,
               int stages, double gain, double gainStep) {
    Lane g = Lane::splat(gain);
    const Lane dg = Lane::splat(gainStep);
    if constexpr (Fixed == 0) {
        for (int f = 0; f < frames; ++f, io += stride) {
            Lane x = enter<Lane>(io);
            for (int s = 0; s < stages; ++s) {
                Lane t1 = Lane::load(state[s].t1);
                Lane t2 = Lane::load(state[s].t2);
                x = stage(x, Lane::load(coef[s].a1), Lane::load(coef[s].a2), Lane::load(coef[s].k),
                          t1, t2);
                t1.store(state[s].t1);
                t2.store(state[s].t2);
            }
            leave(x, g, io);
            g = g + dg;
        }
    } else {
        (void)stages;
        Lane t1[Fixed];
        Lane t2[Fixed];
        for (int s = 0; s < Fixed; ++s) {
            t1[s] = Lane::load(state[s].t1);
            t2[s] = Lane::load(state[s].t2);
        }
        for (int f = 0; f < frames; ++f, io += stride) {
            Lane x = enter<Lane>(io);
#pragma GCC unroll 16
            for (int s = 0; s < Fixed; ++s)
                x = stage(x, Lane::load(coef[s].a1), Lane::load(coef[s].a2), Lane::load(coef[s].k),
                          t1[s], t2[s]);
            leave(x, g, io);
            g = g + dg;
        }
        for (int s = 0; s < Fixed; ++s) {
            t1[s].store(state[s].t1);
            t2[s].store(state[s].t2);
        }
    }
}

/// Gliding parameters: each stage's coefficients move on by `step` after every frame.
template <class Lane>
void runGlide(float* io, int frames, int stride, StageCoefficients* coef,
              const StageCoefficients* step, StageState* state, int stages, double gain,
              double gainStep) {
    Lane g = Lane::splat(gain);
    const Lane dg = Lane::splat(gainStep);
    for (int f = 0; f < frames; ++f, io += stride) {
        Lane x = enter<Lane>(io);
        for (int s = 0; s < stages; ++s) {
            StageCoefficients& c = coef[s];
            const Lane a1 = Lane::load(c.a1);
            const Lane a2 = Lane::load(c.a2);
            const Lane k = Lane::load(c.k);
            Lane t1 = Lane::load(state[s].t1);
            Lane t2 = Lane::load(state[s].t2);
            x = stage(x, a1, a2, k, t1, t2);
            t1.store(state[s].t1);
            t2.store(state[s].t2);
            (a1 + Lane::load(step[s].a1)).store(c.a1);
            (a2 + Lane::load(step[s].a2)).store(c.a2);
            (k + Lane::load(step[s].k)).store(c.k);
        }
        leave(x, g, io);
        g = g + dg;
    }
}

/// The steady table of one lane type: entry n runs n stages, entry 0 any number.
template <class Lane> struct SteadyTable {
    static constexpr RunFn entries[kMaxFixedStages + 1] = {
        &runSteady<Lane, 0>,  &runSteady<Lane, 1>,  &runSteady<Lane, 2>,  &runSteady<Lane, 3>,
        &runSteady<Lane, 4>,  &runSteady<Lane, 5>,  &runSteady<Lane, 6>,  &runSteady<Lane, 7>,
        &runSteady<Lane, 8>,  &runSteady<Lane, 9>,  &runSteady<Lane, 10>, &runSteady<Lane, 11>,
        &runSteady<Lane, 12>, &runSteady<Lane, 13>, &runSteady<Lane, 14>, &runSteady<Lane, 15>,
        &runSteady<Lane, 16>};
};

} // namespace tonewell::cascade
