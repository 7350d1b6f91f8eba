/*
 * Times the limiter on one 1024-frame stereo block at 44.1 kHz, once for a sine loud enough to be
 * limited throughout and once for a quiet one. Each pass restores the block from a fixed source so
 * every iteration sees the same input, and the results report frames per second and a realtime
 * factor.
 */
#include "platform/audio/dsp/Limiter.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr int kFrames = 1024;

// Stereo sine at `amplitude` (3.0 is the loudest volume boost on a full-scale sine).
std::vector<float> sine(double amplitude) {
    std::vector<float> out(static_cast<size_t>(kFrames) * 2);
    for (int f = 0; f < kFrames; ++f) {
        // 441 Hz at 44100 Hz is exactly 100 samples per cycle. The right channel is half the left,
        // so the channels differ.
        const double v = amplitude * std::sin(2.0 * std::numbers::pi * 441.0 * f / kRate);
        out[static_cast<size_t>(2 * f)] = static_cast<float>(v);
        out[static_cast<size_t>(2 * f + 1)] = static_cast<float>(0.5 * v);
    }
    return out;
}

void BM_Limiter(benchmark::State& state) {
    // The argument is a percentage: 300 becomes 3.0 and 50 becomes 0.5.
    const double amplitude = static_cast<double>(state.range(0)) / 100.0;
    tonewell::Limiter limiter;
    limiter.prepare(kRate, 2, kFrames);
    const std::vector<float> source = sine(amplitude);
    std::vector<float> block(source.size());
    for (auto _ : state) {
        std::memcpy(block.data(), source.data(), source.size() * sizeof(float));
        limiter.process(block.data(), kFrames);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    // Each iteration covers 1024 / 44100 ≈ 0.0232 s of audio, so as a rate this counter reads as
    // seconds of audio per second of work.
    state.counters["realtime_x"] =
        benchmark::Counter(kFrames / kRate, benchmark::Counter::kIsIterationInvariantRate);
}
// Amplitude in percent: limiting all the time, and passing quiet audio through.
BENCHMARK(BM_Limiter)->ArgName("amplitude_pct")->Arg(300)->Arg(50);

} // namespace
