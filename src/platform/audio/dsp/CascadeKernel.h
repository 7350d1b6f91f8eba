#pragma once

namespace tonewell::cascade {

/// Coefficients of one stage, each held twice so a two-channel lane multiplies straight from
/// memory without a broadcast.
struct alignas(16) StageCoefficients {
    double a1[2];
    double a2[2];
    double k[2];
};

/// Memory of one stage for up to two channels (negated transposed-direct-form-II states).
struct alignas(16) StageState {
    double t1[2];
    double t2[2];
};

/// Filters `frames` frames of one lane in place: channel c (mono) or channels c and c + 1 (pair)
/// of an interleaved buffer, `io` pointing at channel c of the first frame and frames `stride`
/// floats apart. Every frame goes through all `stages` stages in series before the next frame,
/// and is then scaled by a gain that starts at `gain` and grows by `gainStep` a frame.
using RunFn = void (*)(float* io, int frames, int stride, const StageCoefficients* coef,
                       StageState* state, int stages, double gain, double gainStep);
/// The same while parameters glide: after each frame every stage's coefficients move on by its
/// `step`, so `coef` is updated in place.
using GlideFn = void (*)(float* io, int frames, int stride, StageCoefficients* coef,
                         const StageCoefficients* step, StageState* state, int stages, double gain,
                         double gainStep);

/// Steady kernels are specialised for cascades of up to this many stages (their memory then
/// stays in registers); entry 0 of a steady table handles any count.
inline constexpr int kMaxFixedStages = 16;

/// One instruction set's kernels.
struct Kernels {
    const RunFn* pair; ///< kMaxFixedStages + 1 entries, indexed by the stage count
    const RunFn* mono;
    GlideFn pairGlide;
    GlideFn monoGlide;
    const char* name;
};

/// Kernels every processor of the build's architecture runs (SSE2 on x86-64).
const Kernels& baselineKernels();
/// Kernels using fused multiply-add, or null when the build or the processor lacks it.
const Kernels* fmaKernels();
/// The fused multiply-add kernels if the build has them. Their code needs AVX and FMA: call this
/// only once the processor is known to have both (fmaKernels() checks).
const Kernels* fmaKernelTable();
/// The fastest kernels this processor runs. Decided once; call it off the audio thread.
const Kernels& bestKernels();

} // namespace tonewell::cascade
