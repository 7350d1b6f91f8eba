/*
 * Checks the cascade kernels against a cascade of textbook peaking biquads computed in double
 * precision, for both the baseline and the fused multiply-add sets, pair and mono lanes, and
 * several stage counts. Input is seeded noise on three interleaved channels: a pair lane filters
 * channels 0 and 1 and a mono lane channel 2, and the channels outside the lane must come out
 * unchanged. The steady test splits the run into three calls so the per-stage state must carry
 * over, with an output gain that rises each frame. The glide test steps each stage's coefficients
 * after every frame and compares with that update written out directly. Coefficients come from
 * peakingCoefficients, copied into both slots of each pair.
 */
#include "platform/audio/dsp/CascadeKernel.h"

#include "platform/audio/dsp/PeakingFilter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace tonewell::cascade {
namespace {

constexpr double kRate = 48000.0;
constexpr double kOctaves = 0.5;
constexpr int kStride = 3; // a pair lane on channels 0-1, a mono lane on channel 2
constexpr int kFrames = 700;

struct Band {
    double hz;
    double gainDb;
};

Band band(int i) {
    static constexpr double kHz[] = {50, 150, 400, 1000, 2000, 6000, 12000, 16, 32, 64, 125, 250};
    // Twelve centres repeat, with gains alternating in sign and ranging from 3 to 9 dB. band(0) is
    // 50 Hz at +3 dB, band(1) is 150 Hz at -4 dB, and band(7) is 16 Hz at -3 dB.
    return {kHz[i % 12], (i % 2 == 0 ? 1.0 : -1.0) * (3.0 + i % 7)};
}

StageCoefficients coefficients(const Band& b) {
    const PeakingCoefficients c =
        peakingCoefficients(*peakingShape(b.hz, kOctaves, kRate), b.gainDb);
    // Both slots get the same value, so each channel of a pair must match the same reference.
    return {{c.a1, c.a1}, {c.a2, c.a2}, {c.k, c.k}};
}

// The textbook cookbook biquad in direct form I, independent of the kernels' rewritten form.
struct Biquad {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    explicit Biquad(const Band& b) {
        // a is 10^(gain/40), and alpha uses the cookbook's bandwidth-in-octaves form with the same
        // 0.5 octaves as the kernels.
        const double a = std::pow(10.0, b.gainDb / 40.0);
        const double w0 = 2.0 * std::numbers::pi * b.hz / kRate;
        const double alpha =
            std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * kOctaves * w0 / std::sin(w0));
        const double a0 = 1.0 + alpha / a;
        b0 = (1.0 + alpha * a) / a0;
        b1 = -2.0 * std::cos(w0) / a0;
        b2 = (1.0 - alpha * a) / a0;
        // In the peaking form the feedback a1 equals the feedforward b1, both -2cos(w0)/a0.
        a1 = b1;
        a2 = (1.0 - alpha / a) / a0;
    }
    double operator()(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

std::vector<float> noise() {
    // A fixed seed gives every case the same input.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> amplitude(-0.5f, 0.5f);
    std::vector<float> out(kFrames * kStride);
    for (float& s : out)
        s = amplitude(random);
    return out;
}

struct KernelCase {
    bool fused;
    bool pair;
    int stages;
};

void PrintTo(const KernelCase& c, std::ostream* os) {
    *os << (c.fused ? "fma " : "baseline ") << (c.pair ? "pair " : "mono ") << c.stages
        << " stages";
}

class CascadeKernel : public testing::TestWithParam<KernelCase> {
protected:
    // fmaKernels() yields null where the processor lacks fused multiply-add, and the tests then
    // skip.
    const Kernels* kernels() const { return GetParam().fused ? fmaKernels() : &baselineKernels(); }
    int firstChannel() const { return GetParam().pair ? 0 : 2; }
    int width() const { return GetParam().pair ? 2 : 1; }
};

// Steady kernels (each specialised stage count and the general one) against a cascade of
// textbook biquads, across calls so the memory carries over, with a gain ramp on the output; the
// other lane's channels stay untouched.
TEST_P(CascadeKernel, steadyCascadeMatchesTextbookBiquads) {
    const KernelCase& c = GetParam();
    if (kernels() == nullptr)
        GTEST_SKIP() << "no fused multiply-add on this processor";
    std::vector<StageCoefficients> coef;
    std::vector<Biquad> reference[2];
    for (int s = 0; s < c.stages; ++s) {
        coef.push_back(coefficients(band(s)));
        for (auto& r : reference)
            r.emplace_back(band(s));
    }
    std::vector<StageState> state(static_cast<size_t>(c.stages));
    const std::vector<float> in = noise();
    std::vector<float> out = in;
    // Counts up to kMaxFixedStages select their specialised entry. Larger counts use entry 0,
    // which takes the stage count as an argument and also serves zero stages.
    const int fixed = c.stages <= kMaxFixedStages ? c.stages : 0;
    const RunFn run = c.pair ? kernels()->pair[fixed] : kernels()->mono[fixed];
    constexpr double gain = 0.8, gainStep = 1e-4;
    // Calls of several lengths, one shorter than the deepest cascade.
    int done = 0;
    for (const int frames : {300, 5, kFrames - 305}) {
        // Each call starts at its frame offset and continues the gain ramp there. The third call
        // starts at 0.8 + 305 × 1e-4 = 0.8305.
        run(out.data() + done * kStride + firstChannel(), frames, kStride, coef.data(),
            state.data(), c.stages, gain + done * gainStep, gainStep);
        done += frames;
    }

    for (int f = 0; f < kFrames; ++f)
        for (int ch = 0; ch < kStride; ++ch) {
            const size_t i = static_cast<size_t>(f * kStride + ch);
            const int lane = ch - firstChannel();
            // Channels outside the lane must stay bit-identical to the input.
            if (lane < 0 || lane >= width()) {
                ASSERT_EQ(out[i], in[i]) << "frame " << f << " channel " << ch;
                continue;
            }
            double x = in[i];
            for (Biquad& b : reference[lane])
                x = b(x);
            // The reference output times the gain at that frame. The 1e-5 tolerance allows for
            // float samples.
            ASSERT_NEAR(out[i], x * (gain + f * gainStep), 1e-5)
                << "frame " << f << " channel " << ch;
        }
}

// Gliding kernels move every stage's coefficients on by its step after each frame.
TEST_P(CascadeKernel, glideMovesTheCoefficientsEveryFrame) {
    const KernelCase& c = GetParam();
    if (kernels() == nullptr)
        GTEST_SKIP() << "no fused multiply-add on this processor";
    std::vector<StageCoefficients> coef, step;
    for (int s = 0; s < c.stages; ++s) {
        const StageCoefficients from = coefficients(band(s));
        const StageCoefficients to = coefficients(band(s + 5));
        // A per-frame step that reaches band(s + 5)'s coefficients after kFrames frames.
        auto per = [](double a, double b) { return (b - a) / kFrames; };
        coef.push_back(from);
        const double d1 = per(from.a1[0], to.a1[0]), d2 = per(from.a2[0], to.a2[0]),
                     dk = per(from.k[0], to.k[0]);
        step.push_back({{d1, d1}, {d2, d2}, {dk, dk}});
    }
    const std::vector<StageCoefficients> start = coef;
    std::vector<StageState> state(static_cast<size_t>(c.stages));
    const std::vector<float> in = noise();
    std::vector<float> out = in;
    const GlideFn glide = c.pair ? kernels()->pairGlide : kernels()->monoGlide;
    // A gain of 1 with no step, so only the gliding coefficients shape the output.
    glide(out.data() + firstChannel(), kFrames, kStride, coef.data(), step.data(), state.data(),
          c.stages, 1.0, 0.0);

    for (int lane = 0; lane < width(); ++lane) {
        std::vector<double> t1(static_cast<size_t>(c.stages)), t2(t1);
        for (int f = 0; f < kFrames; ++f) {
            const size_t i = static_cast<size_t>(f * kStride + firstChannel() + lane);
            double x = in[i];
            for (size_t s = 0; s < t1.size(); ++s) {
                // Frame f sees coefficients moved f steps, because the step is applied after each
                // frame.
                const double a1 = start[s].a1[0] + f * step[s].a1[0];
                const double a2 = start[s].a2[0] + f * step[s].a2[0];
                const double k = start[s].k[0] + f * step[s].k[0];
                // The kernels' rewritten stage: v is the input minus the first state, and the
                // output is x + k·v.
                const double v = x - t1[s];
                t1[s] = a1 * v + t2[s];
                t2[s] = a2 * v + x;
                x = k * v + x;
            }
            ASSERT_NEAR(out[i], x, 1e-5) << "frame " << f << " lane " << lane;
        }
    }
    // A lane moves the copies it uses: a pair both, a mono lane the first.
    for (size_t s = 0; s < coef.size(); ++s)
        for (int copy = 0; copy < width(); ++copy)
            EXPECT_NEAR(coef[s].k[copy], start[s].k[0] + kFrames * step[s].k[0], 1e-9);
}

std::vector<KernelCase> kernelCases() {
    // Two sets × two lane kinds × eight stage counts make 32 cases, from zero stages up to 17.
    std::vector<KernelCase> cases;
    for (const bool fused : {false, true})
        for (const bool pair : {true, false})
            for (const int stages : {0, 1, 2, 3, 11, 12, 16, 17})
                cases.push_back({fused, pair, stages});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Kernels, CascadeKernel, testing::ValuesIn(kernelCases()),
                         [](const testing::TestParamInfo<KernelCase>& tp) {
                             // Names read like "fma_pair_12stages".
                             return std::string(tp.param.fused ? "fma_" : "baseline_") +
                                    (tp.param.pair ? "pair_" : "mono_") +
                                    std::to_string(tp.param.stages) + "stages";
                         });

} // namespace
} // namespace tonewell::cascade
