/*
 * Tests Limiter by rendering synthetic signals into interleaved float buffers, running them
 * through process in blocks of kBlock frames, and checking the output. Each test calls setCeiling
 * where needed and prepare before any processing, then reads latencyFrames to line each output
 * frame up with the input frame it came from. Loud signals must stay at or just under the ceiling,
 * and steady tones must be turned down by a gain that holds still. Quiet audio must pass bit-exact
 * after the delay, and the gain must fall ahead of a peak, recover smoothly and be shared by all
 * channels.
 */
#include "platform/audio/dsp/Limiter.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace tonewell {
namespace {

// One second of audio is kRate frames, so the loud tests run 44100 frames per channel.
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
// An amplitude of 3.0 is about 9.5 dB over a ceiling of 1.0, since 20·log10(3) ≈ 9.54.
constexpr double kVolume = 3.0; // the loudest volume boost

using Signal = std::function<double(int frame, int channel)>;

// Fills an interleaved buffer frame by frame, with sample c of frame f at index f*channels + c;
// for 2 channels, frame 10 fills indices 20 and 21.
std::vector<float> render(const Signal& signal, int channels, int frames) {
    std::vector<float> out(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out[static_cast<size_t>(f * channels + c)] = static_cast<float>(signal(f, c));
    return out;
}

// Each channel is shifted by 0.5 radian of phase, so the channels are never identical.
Signal sine(double hz, double amplitude) {
    return [=](int f, int c) {
        return amplitude * std::sin(2.0 * std::numbers::pi * hz * f / kRate + 0.5 * c);
    };
}

// Takes the audio by value, limits it in place and returns it. Every call but the last gets kBlock
// frames; one second at 44100 Hz is 86 full blocks (44032 frames) and a final block of 68, so a
// short block is exercised too.
std::vector<float> limit(Limiter& limiter, std::vector<float> audio, int channels) {
    const int frames = static_cast<int>(audio.size()) / channels;
    for (int f = 0; f < frames; f += kBlock)
        limiter.process(audio.data() + static_cast<size_t>(f * channels),
                        std::min(kBlock, frames - f));
    return audio;
}

// One loud-signal scenario: the ceiling set on the limiter, the signal rendered in stereo, and
// whether the gain-steadiness check also runs.
struct LoudCase {
    const char* name;
    float ceiling;
    Signal signal;
    bool steady; ///< a steady tone: after settling it must be turned down evenly, not clipped
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter
// in failure messages instead of raw bytes.
void PrintTo(const LoudCase& c, std::ostream* os) {
    *os << c.name << " under a ceiling of " << c.ceiling;
}

class LimiterLoud : public testing::TestWithParam<LoudCase> {};

TEST_P(LimiterLoud, outputNeverExceedsTheCeiling) {
    const LoudCase& c = GetParam();
    Limiter limiter;
    limiter.setCeiling(c.ceiling);
    limiter.prepare(kRate, 2, kBlock);
    const int frames = static_cast<int>(kRate);
    const std::vector<float> in = render(c.signal, 2, frames);
    const std::vector<float> out = limit(limiter, in, 2);

    float peak = 0.0f;
    for (const float s : out) {
        ASSERT_TRUE(std::isfinite(s));
        peak = std::max(peak, std::fabs(s));
    }
    // Any sample above the ceiling fails, with no tolerance.
    EXPECT_LE(peak, c.ceiling);
    EXPECT_GT(peak, 0.9f * c.ceiling); // turned down to the ceiling, not far below it

    if (!c.steady)
        return;
    // Over the last half second the gain applied to the delayed input stays put: a limiter that
    // clips, or one whose gain pumps with every cycle, fails this.
    const int delay = limiter.latencyFrames();
    double lowest = 1e9, highest = 0.0;
    for (int f = frames / 2; f < frames; ++f)
        for (int ch = 0; ch < 2; ++ch) {
            const double x = in[static_cast<size_t>((f - delay) * 2 + ch)];
            // Samples near zero crossings are skipped, because there the ratio is dominated by
            // rounding and would swing widely even under a fixed gain.
            if (std::fabs(x) < 0.5)
                continue;
            const double gain = out[static_cast<size_t>(f * 2 + ch)] / x;
            lowest = std::min(lowest, gain);
            highest = std::max(highest, gain);
        }
    // A spread under 0.1 dB means highest/lowest must stay below 10^0.005 ≈ 1.0116.
    EXPECT_LT(20.0 * std::log10(highest / lowest), 0.1);
}

// The generator at the end turns each case name into the test name; the half-ceiling case is twice
// over its ceiling, with an amplitude of 1.0 against 0.5.
INSTANTIATE_TEST_SUITE_P(
    Signals, LimiterLoud,
    testing::Values(LoudCase{"bass40Hz", 1.0f, sine(40.0, kVolume), true},
                    LoudCase{"tone1kHz", 1.0f, sine(1000.0, kVolume), true},
                    LoudCase{"tone10kHz", 1.0f, sine(10000.0, kVolume), true},
                    LoudCase{"tone1kHzUnderHalfCeiling", 0.5f, sine(1000.0, 1.0), true},
                    LoudCase{"noise", 1.0f,
                             [](int f, int c) {
                                 // Seeding a fresh generator from the frame and channel makes each
                                 // sample depend only on its position, so rendering is repeatable
                                 // and independent of call order.
                                 std::mt19937 random(static_cast<unsigned>(f * 2 + c));
                                 return std::uniform_real_distribution<double>(-kVolume,
                                                                               kVolume)(random);
                             },
                             false},
                    LoudCase{"clicksInSilence", 1.0f,
                             [](int f, int) { return f % 3000 == 0 ? kVolume : 0.0; }, false},
                    LoudCase{"burstsOfBass", 1.0f,
                             [](int f, int c) {
                                 // Alternates 4410 frames (0.1 s) of 60 Hz bass with 4410 frames
                                 // of silence, so the limiter must clamp and release again and
                                 // again.
                                 return (f / 4410) % 2 == 0 ? sine(60.0, kVolume)(f, c) : 0.0;
                             },
                             false}),
    [](const testing::TestParamInfo<LoudCase>& tp) { return std::string(tp.param.name); });

// Parameters are a sample rate and a channel count.
class LimiterQuiet : public testing::TestWithParam<std::pair<double, int>> {};

// Audio under the ceiling comes out bit-exact, only delayed by the reported latency.
TEST_P(LimiterQuiet, audioBelowTheCeilingPassesUnchanged) {
    const auto [rate, channels] = GetParam();
    Limiter limiter;
    limiter.prepare(rate, channels, kBlock);
    const int delay = limiter.latencyFrames();
    // Latency must lie between 1.5 ms and 5 ms worth of frames, truncated: at 44100 Hz that is 66
    // to 220 frames.
    EXPECT_GE(delay, static_cast<int>(0.0015 * rate));
    EXPECT_LE(delay, static_cast<int>(0.005 * rate));

    // -6 dB is about 0.501; the sine takes 0.401 of it and the noise at most 0.1, so no sample
    // exceeds it.
    const double halfScale = std::pow(10.0, -6.0 / 20.0);
    std::mt19937 random(9);
    std::uniform_real_distribution<double> noise(-0.1, 0.1);
    const int frames = static_cast<int>(rate / 2);
    const std::vector<float> in = render(
        [&](int f, int c) {
            // The noise generator is captured by reference, so its values follow render's
            // frame-major order; the channel index shifts the phase by one radian.
            return (halfScale - 0.1) * std::sin(2.0 * std::numbers::pi * 997.0 * f / rate + c) +
                   noise(random);
        },
        channels, frames);
    const std::vector<float> out = limit(limiter, in, channels);

    // The delay line starts empty, so the first delay frames must be exact zeros. From there the
    // output must equal the input from its start, while the last delay input frames are still
    // inside the limiter when the run ends.
    const auto lead = static_cast<size_t>(delay * channels);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + static_cast<ptrdiff_t>(lead),
                            [](float s) { return s == 0.0f; }));
    EXPECT_TRUE(std::equal(out.begin() + static_cast<ptrdiff_t>(lead), out.end(), in.begin()));
}

INSTANTIATE_TEST_SUITE_P(Formats, LimiterQuiet,
                         testing::Values(std::pair{44100.0, 2}, std::pair{48000.0, 1},
                                         std::pair{96000.0, 6}),
                         [](const testing::TestParamInfo<std::pair<double, int>>& tp) {
                             // Names read like 44100Hz_2channels.
                             return std::to_string(static_cast<int>(tp.param.first)) + "Hz_" +
                                    std::to_string(tp.param.second) + "channels";
                         });

// The gain starts falling before a lone peak leaves the delay line, so the peak lands on the
// ceiling by the smooth gain and not by clipping.
TEST(Limiter, gainFallsBeforeThePeak) {
    Limiter limiter;
    limiter.prepare(kRate, 1, kBlock);
    const int delay = limiter.latencyFrames();
    constexpr int spikeAt = 2000;
    const std::vector<float> in =
        render([](int f, int) { return f == spikeAt ? kVolume : 0.5; }, 1, 4000);
    const std::vector<float> out = limit(limiter, in, 1);

    // The spike leaves the delay line at frame 2000 + delay.
    const int spikeOut = spikeAt + delay;
    EXPECT_EQ(out[spikeOut - delay - 1], 0.5f); // before the look-ahead sees the spike
    // Halfway through the look-ahead the gain is already below unity, and it keeps falling toward
    // the spike.
    EXPECT_LT(out[spikeOut - delay / 2], 0.5f);
    EXPECT_LT(out[spikeOut - 1], out[spikeOut - delay / 2]);
    // The spike of 3.0 comes out at 1.0, so the gain there is one third.
    EXPECT_NEAR(out[spikeOut], 1.0f, 1e-6f);
    // 0.5/3 + 0.01 ≈ 0.177 on a 0.5 input means the frame just before the spike already has a gain
    // of at most about 0.353, close to the one third it needs.
    EXPECT_LT(out[spikeOut - 1], 0.5f / kVolume + 0.01);
}

// After a loud passage the gain comes back smoothly (never falling again, no jumps) and the
// audio is bit-exact once more.
TEST(Limiter, gainRecoversSmoothlyToUnity) {
    Limiter limiter;
    limiter.prepare(kRate, 2, kBlock);
    const int delay = limiter.latencyFrames();
    // 0.3 s (13230 frames) of loud 200 Hz tone, then a quiet signal between 0.3 and 0.5 for the
    // rest of 2.5 s (110250 frames in all).
    const int loudFrames = static_cast<int>(0.3 * kRate);
    const int frames = static_cast<int>(2.5 * kRate);
    const std::vector<float> in = render(
        [&](int f, int c) {
            return f < loudFrames ? sine(200.0, kVolume)(f, c) : 0.4 + 0.1 * std::sin(0.01 * f + c);
        },
        2, frames);
    const std::vector<float> out = limit(limiter, in, 2);

    double previous = -1.0;
    // Starts one frame after the last loud input frame has left the delay line and tracks the left
    // channel's gain, which may not drop by more than 1e-6 or rise by 0.001 or more per frame.
    for (int f = loudFrames + delay + 1; f < frames; ++f) {
        const double x = in[static_cast<size_t>((f - delay) * 2)];
        if (std::fabs(x) < 0.1)
            continue;
        const double gain = out[static_cast<size_t>(f * 2)] / x;
        if (previous >= 0.0) {
            ASSERT_GE(gain, previous - 1e-6) << f;
            ASSERT_LT(gain - previous, 0.001) << f;
        }
        previous = gain;
    }
    // The comparison is exact: the gain must come fully back to unity, not just close to it.
    EXPECT_EQ(previous, 1.0);
    // The last second starts at frame 110250 - 44100 = 66150, which is sample 132300, and is
    // compared with the input from delay frames earlier.
    const auto lastSecond = static_cast<size_t>(frames - static_cast<int>(kRate)) * 2;
    EXPECT_TRUE(std::equal(out.begin() + static_cast<ptrdiff_t>(lastSecond), out.end(),
                           in.begin() + static_cast<ptrdiff_t>(lastSecond) - delay * 2));
}

// One loud channel turns all channels down alike, keeping the stereo image.
TEST(Limiter, channelsAreLinked) {
    Limiter limiter;
    limiter.prepare(kRate, 2, kBlock);
    const int delay = limiter.latencyFrames();
    const int frames = static_cast<int>(kRate / 2);
    const std::vector<float> in = render(
        [](int f, int c) { return (c == 0 ? kVolume : 0.3) * sine(500.0, 1.0)(f, 0); }, 2, frames);
    const std::vector<float> out = limit(limiter, in, 2);
    for (int f = frames / 2; f < frames; ++f) {
        const auto i = static_cast<size_t>(f * 2);
        const auto j = static_cast<size_t>((f - delay) * 2);
        // Skipping small right-channel samples also skips the left ones at the same frame, since
        // the two waveforms share their zeros.
        if (std::fabs(in[j + 1]) < 0.1)
            continue;
        ASSERT_NEAR(out[i] / in[j], out[i + 1] / in[j + 1], 1e-4) << f;
        // The right channel alone is well under the ceiling, yet its gain must drop below 0.4,
        // following the roughly one third that the left needs.
        ASSERT_LT(out[i + 1] / in[j + 1], 0.4);
    }
}

} // namespace
} // namespace tonewell
