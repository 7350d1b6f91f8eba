#include "platform/audio/dsp/CascadeKernel.h"
#include "platform/audio/dsp/EqualizerUnit.h"
#include "platform/audio/dsp/PeakingFilter.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr int kFrames = 1024;
constexpr std::array<float, 12> kBandsHz = {50,    150, 400, 1000, 2000, 6000,
                                            12000, 16,  32,  64,   125,  250};
// Every band boosted or cut, so no stage can be skipped.
constexpr std::array<float, 12> kGainsDb = {4.5f, -3.0f, 2.0f,  -6.0f, 3.5f,  -2.5f,
                                            6.0f, 5.0f,  -4.0f, 3.0f,  -1.5f, 2.5f};

std::vector<float> noise(int samples) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> amplitude(-0.5f, 0.5f);
    std::vector<float> out(static_cast<size_t>(samples));
    for (float& s : out)
        s = amplitude(random);
    return out;
}

void configure(tonewell::EqualizerUnit& eq) {
    for (int b = 0; b < 12; ++b) {
        eq.setBandFrequency(b, kBandsHz[static_cast<size_t>(b)]);
        eq.setBandBandwidth(b, 0.5f);
        eq.setBandGain(b, kGainsDb[static_cast<size_t>(b)]);
    }
}

void reportRate(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kFrames);
    // Seconds of audio filtered per second of work.
    state.counters["realtime_x"] =
        benchmark::Counter(kFrames / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

// The product's case: twelve active bands on one interleaved block. Each pass refills the block
// from the source so the signal stays the same; the copy is counted in the time.
void BM_EqualizerTwelveBands(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    tonewell::EqualizerUnit eq(12);
    configure(eq);
    eq.prepare(kRate, channels, kFrames);
    const std::vector<float> source = noise(kFrames * channels);
    std::vector<float> block(source.size());
    for (auto _ : state) {
        std::memcpy(block.data(), source.data(), source.size() * sizeof(float));
        eq.process(block.data(), kFrames);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    reportRate(state);
}
BENCHMARK(BM_EqualizerTwelveBands)->ArgName("channels")->Arg(2)->Arg(1)->Arg(6);

// A slider dragged without pause: every block starts a new gain ramp on one band.
void BM_EqualizerSliderDrag(benchmark::State& state) {
    tonewell::EqualizerUnit eq(12);
    configure(eq);
    eq.prepare(kRate, 2, kFrames);
    const std::vector<float> source = noise(kFrames * 2);
    std::vector<float> block(source.size());
    float gain = 0.0f;
    for (auto _ : state) {
        gain = gain >= 12.0f ? -12.0f : gain + 0.25f;
        eq.setBandGain(3, gain);
        std::memcpy(block.data(), source.data(), source.size() * sizeof(float));
        eq.process(block.data(), kFrames);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    reportRate(state);
}
BENCHMARK(BM_EqualizerSliderDrag);

// Silence after a burst: the decaying state must not fall into denormals and slow down.
void BM_EqualizerSilenceAfterBurst(benchmark::State& state) {
    tonewell::EqualizerUnit eq(12);
    configure(eq);
    eq.prepare(kRate, 2, kFrames);
    std::vector<float> block = noise(kFrames * 2);
    eq.process(block.data(), kFrames);
    for (auto _ : state) {
        std::memset(block.data(), 0, block.size() * sizeof(float));
        eq.process(block.data(), kFrames);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    reportRate(state);
}
BENCHMARK(BM_EqualizerSilenceAfterBurst);

// The bare cascade of the product's twelve bands on a stereo block, per instruction set: the
// baseline every x86-64 runs and the fused multiply-add kernels the unit picks when it can.
void BM_CascadeKernel(benchmark::State& state) {
    const bool fused = state.range(0) != 0;
    const tonewell::cascade::Kernels* kernels =
        fused ? tonewell::cascade::fmaKernels() : &tonewell::cascade::baselineKernels();
    if (kernels == nullptr) {
        state.SkipWithError("this processor has no fused multiply-add");
        return;
    }
    state.SetLabel(kernels->name);
    std::vector<tonewell::cascade::StageCoefficients> coef;
    for (size_t b = 0; b < 12; ++b) {
        const auto shape = tonewell::peakingShape(kBandsHz[b], 0.5, kRate);
        const tonewell::PeakingCoefficients c = tonewell::peakingCoefficients(*shape, kGainsDb[b]);
        coef.push_back({{c.a1, c.a1}, {c.a2, c.a2}, {c.k, c.k}});
    }
    std::vector<tonewell::cascade::StageState> memory(12);
    const std::vector<float> source = noise(kFrames * 2);
    std::vector<float> block(source.size());
    for (auto _ : state) {
        std::memcpy(block.data(), source.data(), source.size() * sizeof(float));
        kernels->pair[12](block.data(), kFrames, 2, coef.data(), memory.data(), 12, 1.0, 0.0);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    reportRate(state);
}
BENCHMARK(BM_CascadeKernel)->ArgName("fma")->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
