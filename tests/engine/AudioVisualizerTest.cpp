/*
 * Exercises the audio visualizer end to end: PCM blocks go in through
 * EngineListeners::deliverBuffer and come out as a loudness level and a 512-bin spectrum on the
 * circle that start(style5) creates. The helpers build interleaved test blocks and an independent
 * DFT to compare against. Further tests cover the eased level steps, style cycling, which styles
 * register for blocks, the circle's publish and read handoff across threads, its vertex layout,
 * and the bar samples taken on a timer.
 */
#include "engine/AudioVisualizer.h"

#include "support/TestAudio.h"
#include "support/TestWait.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <thread>

namespace tonewell {
namespace {

using Circle = AudioVisualizerCircle;

/// Interleaved frames whose channel 0 is `left` and channel 1 something else entirely, so a
/// visualizer that reads the wrong channel or stride sees the difference.
std::vector<float> stereo(const std::vector<float>& left) {
    // Two floats per frame; channel 0 takes the even slots.
    std::vector<float> frames(left.size() * 2);
    for (size_t i = 0; i < left.size(); ++i) {
        frames[2 * i] = left[i];
        // Channel 1 swings between -0.9 and 0.9 on every frame, a loud signal at the Nyquist rate
        // that would move both the level and the top bins if it leaked into channel 0.
        frames[2 * i + 1] = i % 2 ? 0.9f : -0.9f;
    }
    return frames;
}

void deliver(EngineListeners& listeners, const std::vector<float>& frames, int channels,
             double rate = 44100) {
    // The frame count is the sample count divided by channels, so 2048 stereo samples make 1024
    // frames.
    listeners.deliverBuffer(
        PcmBuffer{frames.data(), int(frames.size()) / channels, AudioFormat{rate, channels}});
}

/// |DFT| of `x` zero-padded to 1024, bins 0 … 511, scaled as the visualizer scales them.
std::vector<double> referenceMagnitudes(const std::vector<float>& x) {
    std::vector<double> out(512);
    for (int k = 0; k < 512; ++k) {
        std::complex<double> sum;
        for (size_t n = 0; n < x.size() && n < 1024; ++n)
            sum += double(x[n]) * std::polar(1.0, -2.0 * std::numbers::pi * k * double(n) / 1024);
        // The inner loop stops at whichever ends first, so samples past 1024 are ignored and
        // missing ones count as zero. For example, a block of 1024 ones gives |sum| = 1024 in bin
        // 0, which scales to 50.
        out[size_t(k)] = std::abs(sum) * 25.0 / 512.0;
    }
    return out;
}

// listeners is declared first, so it is built before the visualizer that registers with it and
// destroyed after the visualizer.
struct Fixture {
    EngineListeners listeners;
    AudioVisualizer visualizer{listeners};
};

// Expected levels come from the mean square ms of channel 0: (10 log10 ms + 40) / 133.33333 + 0.3,
// held within 0.3 … 0.6. Full scale (ms 1) gives 40 / 133.33 + 0.3 = 0.6; amplitude 4 (ms 16)
// would go past it and is held at 0.6; 1e-6 (ms 1e-12) gives a negative term and is held at 0.3.
TEST(AudioVisualizerTest, LevelOfSilenceSquareAndSine) {
    struct Case {
        const char* name;
        std::vector<float> channel0;
        float level;
    };
    // Sixteen samples per half period, so every sample is ±1 and the mean square is exactly 1.
    std::vector<float> square(1024);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 16) % 2 ? 1.0f : -1.0f;
    // Ten whole periods, so ms = 0.02: (10 log10 0.02 + 40) / 133.33333 + 0.3
    const std::vector<float> sine =
        test::channel(test::sine({44100, 1}, 1024 / 44100.0, 44100.0 * 10 / 1024, 0.2), 1, 0);
    // 10 log10 0.02 ≈ -16.99, so the level is about 23.01 / 133.33 + 0.3 ≈ 0.4726.
    const float sineLevel = float((10 * std::log10(0.02) + 40) / 133.33333 + 0.3);
    const std::vector<Case> cases{{"silence", std::vector<float>(1024, 0.0f), 0.3f},
                                  {"full-scale square", square, 0.6f},
                                  {"sine at 0.2", sine, sineLevel},
                                  {"louder than full scale", std::vector<float>(1024, 4.0f), 0.6f},
                                  {"very quiet", std::vector<float>(1024, 1e-6f), 0.3f}};
    for (const Case& c : cases) {
        // A fresh fixture for each case, so each starts from a visualizer at rest.
        Fixture f;
        f.visualizer.start(VisualizerStyle::style5);
        deliver(f.listeners, stereo(c.channel0), 2);
        EXPECT_NEAR(f.visualizer.circle()->loudnessMagnitude(), c.level, 2e-4) << c.name;
        // prevRMSValue is the level the next block's steps start from, so it must match what the
        // circle shows.
        EXPECT_NEAR(f.visualizer.prevRMSValue(), c.level, 2e-4) << c.name;
    }
}

TEST(AudioVisualizerTest, StepsRunFromThePreviousLevelToTheNewOne) {
    for (auto [from, to] : {std::pair{0.3f, 0.6f}, {0.6f, 0.3f}, {0.45f, 0.45f}}) {
        // Eleven values from one level to the next; the first entry is already one step past from.
        const std::array<float, 11> s = AudioVisualizer::steps(from, to);
        EXPECT_FLOAT_EQ(s[10], to);
        EXPECT_FLOAT_EQ(s[5], (from + to) / 2);
        // Each step moves the same way, never past the ends.
        for (size_t i = 1; i < s.size(); ++i) {
            EXPECT_GE((s[i] - s[i - 1]) * (to - from), -1e-7f) << from << "->" << to << " at " << i;
            EXPECT_GE(s[i], std::min(from, to));
            EXPECT_LE(s[i], std::max(from, to));
        }
    }
    // The first step covers one sixteenth of the way: 0.3 + 0.3 / 16 = 0.31875.
    EXPECT_FLOAT_EQ(AudioVisualizer::steps(0.3f, 0.6f)[0], 0.31875f);
}

TEST(AudioVisualizerTest, SpectrumIsTheScaledDftOfChannelZero) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    Fixture f;
    f.visualizer.start(VisualizerStyle::style5);
    // A whole block, then a short one that must be read as if padded with zeros, not with
    // what the whole one left behind.
    for (size_t frames : {size_t(1024), size_t(600)}) {
        std::vector<float> noise(frames);
        for (float& v : noise)
            v = sample(random);
        deliver(f.listeners, stereo(noise), 2);
        // The spectrum is read straight after deliver, with no wait, so the analysis must be done
        // by the time deliverBuffer returns.
        const Circle::Magnitudes& got = f.visualizer.circle()->latestFrequencyVertices();
        // The tolerance grows with the bin: 1e-3 absolute near zero, about 0.1% relative on large
        // bins.
        const std::vector<double> want = referenceMagnitudes(noise);
        for (size_t k = 0; k < 512; ++k)
            ASSERT_NEAR(got[k], want[k], 1e-3 * (1 + want[k])) << frames << " frames, bin " << k;
    }
}

TEST(AudioVisualizerTest, SinePeaksInItsBin) {
    for (double rate : {44100.0, 48000.0, 8000.0}) {
        const std::vector<float> tone =
            test::channel(test::sine({rate, 1}, 1024 / rate, 1000, 0.5), 1, 0);
        Fixture f;
        f.visualizer.start(VisualizerStyle::style5);
        deliver(f.listeners, tone, 1, rate);
        const Circle::Magnitudes& m = f.visualizer.circle()->latestFrequencyVertices();
        const auto peak = std::max_element(m.begin(), m.end()) - m.begin();
        // A 1000 Hz tone lands in bin 1000 · 1024 / rate, rounded: 23 at 44100 Hz, 21 at 48000 Hz
        // and 128 at 8000 Hz, so the bins must follow each block's own sample rate.
        EXPECT_EQ(peak, std::lround(1000 * 1024 / rate)) << rate;
    }
}

TEST(AudioVisualizerTest, SilenceGivesAFlatSpectrumOfZeros) {
    Fixture f;
    f.visualizer.start(VisualizerStyle::style5);
    // 2048 stereo samples, 1024 frames; exact zeros are expected, not merely small values.
    deliver(f.listeners, std::vector<float>(2048, 0.0f), 2);
    for (float v : f.visualizer.circle()->latestFrequencyVertices())
        ASSERT_EQ(v, 0.0f);
}

TEST(AudioVisualizerTest, RestartingTheCircleStartsANewOneAtRest) {
    Fixture f;
    f.visualizer.start(VisualizerStyle::style5);
    const std::shared_ptr<Circle> first = f.visualizer.circle();
    // A constant 1.0 block has a mean square of 1, so the level tops out at 0.6, and all its
    // energy sits in bin 0.
    deliver(f.listeners, std::vector<float>(1024, 1.0f), 1);
    ASSERT_FLOAT_EQ(first->loudnessMagnitude(), 0.6f);
    ASSERT_GT(first->latestFrequencyVertices()[0], 0.0f);

    f.visualizer.stop();
    deliver(f.listeners, std::vector<float>(1024, 0.0f), 1);
    EXPECT_FLOAT_EQ(first->loudnessMagnitude(), 0.6f) << "a stopped visualizer took a block";
    EXPECT_EQ(f.listeners.audioManagerBufferDelegate(), &f.visualizer)
        << "stop keeps it registered";

    // start makes a new circle object, while the old shared pointer keeps the first one alive with
    // its last values.
    f.visualizer.start(VisualizerStyle::style5);
    const std::shared_ptr<Circle> second = f.visualizer.circle();
    ASSERT_NE(second, first);
    EXPECT_FLOAT_EQ(second->loudnessMagnitude(), 0.3f);
    EXPECT_FALSE(second->hasNewFrequencies());
    for (float v : second->latestFrequencyVertices())
        ASSERT_EQ(v, 0.0f);
}

// style2 replaces the circle style without a stop; the circle held here still receives spectra,
// but its loudness stays at the resting 0.3.
TEST(AudioVisualizerTest, BarStyleAfterTheCircleSendsSpectraButNoLoudness) {
    Fixture f;
    f.visualizer.start(VisualizerStyle::style5);
    const std::shared_ptr<Circle> circle = f.visualizer.circle();
    f.visualizer.start(VisualizerStyle::style2);
    deliver(f.listeners, std::vector<float>(1024, 1.0f), 1);
    EXPECT_FLOAT_EQ(circle->loudnessMagnitude(), 0.3f);
    EXPECT_TRUE(circle->hasNewFrequencies());
    EXPECT_GT(circle->latestFrequencyVertices()[0], 0.0f);
    // The level still moves on, so the circle steps from it when it comes back.
    EXPECT_FLOAT_EQ(f.visualizer.prevRMSValue(), 0.6f);
}

// style1 and style4 set no delegate and make no circle; only style5 makes the visualizer the
// buffer delegate.
TEST(AudioVisualizerTest, OnlyTheCircleStyleRegistersForBlocks) {
    Fixture f;
    EXPECT_EQ(f.listeners.audioManagerBufferDelegate(), nullptr);
    f.visualizer.start(VisualizerStyle::style1);
    f.visualizer.start(VisualizerStyle::style4);
    EXPECT_EQ(f.listeners.audioManagerBufferDelegate(), nullptr);
    EXPECT_EQ(f.visualizer.circle(), nullptr);
    f.visualizer.start(VisualizerStyle::style5);
    EXPECT_EQ(f.listeners.audioManagerBufferDelegate(), &f.visualizer);
}

// The destructor clears the delegate, so the listeners keep no pointer to a destroyed visualizer.
TEST(AudioVisualizerTest, GoingAwayUnregisters) {
    EngineListeners listeners;
    {
        AudioVisualizer visualizer(listeners);
        visualizer.start(VisualizerStyle::style5);
    }
    EXPECT_EQ(listeners.audioManagerBufferDelegate(), nullptr);
}

TEST(AudioVisualizerTest, StylesCycleInOrder) {
    VisualizerStyle style = VisualizerStyle::style5;
    std::vector<int> seen;
    for (int i = 0; i < 6; ++i) {
        style = AudioVisualizer::nextStyle(style);
        seen.push_back(int(style));
    }
    // The values run 0 … 4 and then wrap back to 0; stepping from style5 also gives 0.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 0}));
}

// The writer fills the whole write buffer with the block number before each publish. A reader that
// sees mixed values has caught a block in mid-write, and a value smaller than before means an
// older block was handed back.
TEST(AudioVisualizerTest, TheReaderSeesWholeBlocksInOrderWhileTheWriterRuns) {
    Circle circle;
    constexpr int kBlocks = 200000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int n = 1; n <= kBlocks; ++n) {
            circle.frequencyVerticesToWrite().fill(float(n));
            circle.publish();
        }
        done = true;
    });
    float last = 0;
    int reads = 0;
    bool finished = false;
    while (!finished) {
        // done is read before the spectrum, so the last pass reads after every publish and must
        // see block 200000.
        finished = done.load();
        const Circle::Magnitudes& m = circle.latestFrequencyVertices();
        ++reads;
        ASSERT_TRUE(std::all_of(m.begin(), m.end(), [&](float v) { return v == m[0]; }))
            << "a block was read while being written, read " << reads;
        ASSERT_GE(m[0], last) << "an older block came back";
        last = m[0];
    }
    writer.join();
    EXPECT_EQ(circle.latestFrequencyVertices()[0], float(kBlocks)) << "the last block was lost";
}

TEST(AudioVisualizerTest, CircleVerticesFillTheDiscAsATriangleStrip) {
    const auto& v = Circle::circleVertices();
    // Rim points at half-degree steps, interleaved with the centre, make 1081 vertices in all.
    ASSERT_EQ(v.size(), 1081u);
    // Rim points every half degree, the centre after each odd one.
    EXPECT_FLOAT_EQ(v[0].x, 1.0f);
    EXPECT_FLOAT_EQ(v[2].x, 0.0f);
    EXPECT_FLOAT_EQ(v[2].y, 0.0f);
    EXPECT_NEAR(v[1].y, std::sin(0.5 * std::numbers::pi / 180), 1e-6);
    // v[0] and v[1080] both sit at angle 0, so the strip closes where it began.
    EXPECT_NEAR(v[1080].x, 1.0f, 1e-6);
    EXPECT_NEAR(v[1080].y, 0.0f, 1e-5);
}

TEST(AudioVisualizerTest, BarsFollowTheOutputLevelOnlyWhileABarStyleRuns) {
    EngineListeners listeners;
    float meter = 1.0f;
    // The second argument reads the output level, which the bars sample on a timer while a bar
    // style runs.
    AudioVisualizer visualizer(listeners, [&meter] { return meter; });
    visualizer.start(VisualizerStyle::style3);
    // Waits up to 5000 ms for at least two timer samples; the first holds the meter's 1.0.
    ASSERT_TRUE(test::waitUntil([&] { return visualizer.currentSample() >= 2; }, 5000));
    EXPECT_FLOAT_EQ(visualizer.soundSamples()[0], 1.0f);
    visualizer.stop();
    EXPECT_EQ(visualizer.currentSample(), 0);
    EXPECT_EQ(visualizer.soundSamples(), QVector<float>(16, 0.0f));
    // Stopped: nothing moves any more, even once every timer due by then has fired.
    meter = 0.5f;
    // waitPastTimers lets every timer due within 200 ms fire; a count still at 0 shows that none
    // of them sampled after stop.
    ASSERT_TRUE(test::waitPastTimers(std::chrono::milliseconds(200)));
    EXPECT_EQ(visualizer.currentSample(), 0);
}

} // namespace
} // namespace tonewell
