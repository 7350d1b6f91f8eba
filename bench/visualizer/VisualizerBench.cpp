#include "engine/AudioVisualizer.h"
#include "engine/EngineListeners.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

constexpr int kFrames = 1024;

// Stereo noise: a block as the tap hands it over.
std::vector<float> noiseBlock() {
    std::mt19937 random(1);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    std::vector<float> block(size_t(kFrames) * 2);
    for (float& v : block)
        v = sample(random);
    return block;
}

// Level, its 11 steps, the spectrum and the hand-over to the circle, as the tap thread runs it.
void BM_VisualizerBlock(benchmark::State& state) {
    tonewell::EngineListeners listeners;
    tonewell::AudioVisualizer visualizer(listeners);
    visualizer.start(tonewell::VisualizerStyle::style5);
    const std::vector<float> block = noiseBlock();
    const tonewell::PcmBuffer buffer{block.data(), kFrames, {44100, 2}};
    for (auto _ : state) {
        visualizer.audioManagerDidReceiveBuffer(buffer);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_VisualizerBlock)->Repetitions(9)->ReportAggregatesOnly(true);

// What a drawn frame takes from the circle: the latest loudness and magnitudes.
void BM_CircleRead(benchmark::State& state) {
    tonewell::AudioVisualizerCircle circle;
    float sum = 0;
    for (auto _ : state) {
        circle.publish();
        const auto& magnitudes = circle.latestFrequencyVertices();
        sum += magnitudes[100] + circle.loudnessMagnitude();
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_CircleRead)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
