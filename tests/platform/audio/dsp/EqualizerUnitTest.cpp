/*
 * Tests EqualizerUnit, built here with twelve peaking bands and a global gain. Its reported
 * responseDb and its measured sine gain are compared with the cookbook peaking formula evaluated
 * directly in complex arithmetic. Each case sets the product's band layout, prepares the unit for
 * a rate, channel count and block size, and then feeds interleaved audio in 441-frame blocks. Gain
 * is measured as an RMS ratio over whole periods once the filters have settled. Further tests
 * cover bands at or above Nyquist, changes made mid-stream, channel layouts against mono runs,
 * reset, and setters racing the audio thread.
 */
#include "platform/audio/dsp/EqualizerUnit.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tonewell {
namespace {

constexpr double kPi = std::numbers::pi;
// The index is the band number used by the tests, so band 10 is 125 Hz and bands 7 and 8 (16 and
// 32 Hz) are the lowest.
constexpr std::array<float, 12> kProductBandsHz = {50,    150, 400, 1000, 2000, 6000,
                                                   12000, 16,  32,  64,   125,  250};
constexpr float kProductOctaves = 0.5f;
constexpr int kBlock = 441; // not a multiple of the coefficient step, on purpose

// The cookbook peaking EQ evaluated straight from its textbook form, independent of the unit.
double cookbookDb(double centreHz, double octaves, double gainDb, double rate, double hz) {
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * kPi * centreHz / rate;
    const double alpha =
        std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * octaves * w0 / std::sin(w0));
    const double b0 = 1.0 + alpha * a, b1 = -2.0 * std::cos(w0), b2 = 1.0 - alpha * a;
    const double a0 = 1.0 + alpha / a, a1 = -2.0 * std::cos(w0), a2 = 1.0 - alpha / a;
    // z here is e^-jω, so b1·z + b2·z·z is the transfer function's z^-1 and z^-2 terms evaluated
    // on the unit circle.
    const std::complex<double> z = std::polar(1.0, -2.0 * kPi * hz / rate);
    // 20·log10 of |H| gives the gain in dB.
    return 20.0 * std::log10(std::abs((b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z)));
}

void configureProduct(EqualizerUnit& eq, const std::array<float, 12>& gainsDb) {
    for (int b = 0; b < 12; ++b) {
        eq.setBandFrequency(b, kProductBandsHz[static_cast<size_t>(b)]);
        eq.setBandBandwidth(b, kProductOctaves);
        eq.setBandGain(b, gainsDb[static_cast<size_t>(b)]);
    }
}

// Expected response of the product bands below Nyquist plus a global gain.
double productDb(const std::array<float, 12>& gainsDb, double globalDb, double rate, double hz) {
    double db = globalDb;
    for (size_t b = 0; b < 12; ++b)
        if (kProductBandsHz[b] < rate / 2.0)
            db += cookbookDb(kProductBandsHz[b], kProductOctaves, gainsDb[b], rate, hz);
    return db;
}

// Interleaved sine on every channel, each channel with its own phase.
std::vector<float> sine(double hz, double amplitude, double rate, int channels, int frames) {
    std::vector<float> out(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out[static_cast<size_t>(f * channels + c)] =
                static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * f / rate + 0.7 * c));
    return out;
}

void processInBlocks(EqualizerUnit& eq, std::vector<float>& audio, int channels) {
    const int frames = static_cast<int>(audio.size()) / channels;
    // The last block is shorter when the frame count is not a multiple of 441.
    for (int f = 0; f < frames; f += kBlock)
        eq.process(audio.data() + static_cast<size_t>(f * channels), std::min(kBlock, frames - f));
}

double rms(const float* p, int frames, int channels, int channel) {
    double sum = 0.0;
    for (int f = 0; f < frames; ++f) {
        const double v = p[f * channels + channel];
        sum += v * v;
    }
    return std::sqrt(sum / frames);
}

// Steady-state gain of `eq` for a sine at `hz`, per channel: the filter settles for `settleSeconds`
// and the RMS is then taken over whole periods (at least half a second's worth).
std::vector<double> measureGainDb(EqualizerUnit& eq, double rate, int channels, double hz,
                                  double settleSeconds) {
    const int settle = static_cast<int>(settleSeconds * rate);
    // At least 20 periods, otherwise hz/2 periods, which is half a second. At 1000 Hz and 44.1 kHz
    // that is 500 periods, or 22050 frames.
    const int periods = std::max(20, static_cast<int>(std::ceil(hz * 0.5)));
    // Rounded to the nearest frame, so the window covers whole periods to within a fraction of a
    // sample.
    const int window = static_cast<int>(std::lround(periods * rate / hz));
    const std::vector<float> in = sine(hz, 0.25, rate, channels, settle + window);
    std::vector<float> out = in;
    processInBlocks(eq, out, channels);
    std::vector<double> gains;
    // Counts interleaved samples, hence settle times channels.
    const size_t start = static_cast<size_t>(settle) * static_cast<size_t>(channels);
    for (int c = 0; c < channels; ++c)
        gains.push_back(20.0 * std::log10(rms(out.data() + start, window, channels, c) /
                                          rms(in.data() + start, window, channels, c)));
    return gains;
}

// Long enough for a boosted band's ringing to die far below 0.01 dB.
double settleSecondsFor(double lowestHz) {
    // Twenty-five periods of the lowest frequency, and never less than 0.1 s. At 16 Hz that is
    // 1.5625 s.
    return std::max(0.1, 25.0 / lowestHz);
}

struct BandCase {
    double rate;
    int band;
    float gainDb;
};

void PrintTo(const BandCase& c, std::ostream* os) {
    *os << "band " << c.band << " at " << c.rate << " Hz, " << c.gainDb << " dB";
}

std::string bandCaseName(const testing::TestParamInfo<BandCase>& info) {
    const BandCase& c = info.param;
    return std::to_string(static_cast<int>(kProductBandsHz[static_cast<size_t>(c.band)])) + "Hz_" +
           (c.gainDb > 0 ? "boost" : "cut") +
           std::to_string(static_cast<int>(std::fabs(c.gainDb))) + "dB_at" +
           std::to_string(static_cast<int>(c.rate));
}

class EqualizerBand : public testing::TestWithParam<BandCase> {};

// A single band against the cookbook curve at its centre and at the edges of its bandwidth
// (where the curve is near half the gain in dB), on both channels of a stereo stream.
TEST_P(EqualizerBand, sineGainFollowsTheCookbookCurve) {
    const BandCase& c = GetParam();
    const double centre = kProductBandsHz[static_cast<size_t>(c.band)];
    std::array<float, 12> gains{};
    gains[static_cast<size_t>(c.band)] = c.gainDb;
    // edge is 2^0.25, so centre/edge and centre·edge span the 0.5-octave bandwidth. For 1000 Hz
    // they are about 841 and 1189 Hz.
    const double edge = std::exp2(kProductOctaves / 2.0);
    for (const double hz : {centre, centre / edge, centre * edge}) {
        SCOPED_TRACE(hz);
        // A fresh unit for each frequency, so no state from the previous measurement carries over.
        EqualizerUnit eq(12);
        configureProduct(eq, gains);
        eq.prepare(c.rate, 2, kBlock);
        const double expected = cookbookDb(centre, kProductOctaves, c.gainDb, c.rate, hz);
        // responseDb must match the formula almost exactly. The measured gain gets 0.1 dB for
        // float processing and the finite window.
        EXPECT_NEAR(eq.responseDb(hz), expected, 1e-6);
        for (const double measured :
             measureGainDb(eq, c.rate, 2, hz, settleSecondsFor(centre / edge)))
            EXPECT_NEAR(measured, expected, 0.1);
        // At the centre the cookbook gain equals the band gain. At the edges it is near half,
        // within 10% of the gain.
        if (hz == centre)
            EXPECT_NEAR(expected, c.gainDb, 1e-9);
        else
            EXPECT_NEAR(expected, c.gainDb / 2.0, std::fabs(c.gainDb) * 0.1);
    }
}

std::vector<BandCase> bandCases() {
    std::vector<BandCase> cases;
    for (int band = 0; band < 12; ++band)
        for (const float gain : {12.0f, -12.0f})
            cases.push_back({44100.0, band, gain});
    // The lowest bands at the highest rate: poles this close to z = 1 need double state.
    for (const int band : {7, 8})
        for (const float gain : {12.0f, -12.0f})
            cases.push_back({192000.0, band, gain});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ProductBands, EqualizerBand, testing::ValuesIn(bandCases()), bandCaseName);

TEST(EqualizerUnit, allBandsAndTheGlobalGainCombine) {
    const std::array<float, 12> gains = {6.0f, -4.0f, 3.0f,  -8.0f, 5.0f,  -2.0f,
                                         9.0f, 4.0f,  -6.0f, 7.0f,  -3.0f, 2.0f};
    const double globalDb = -3.0;
    const double rate = 44100.0;
    // Spread across the bands, so each expected value sums several bands plus the -3 dB global
    // gain.
    for (const double hz : {20.0, 90.0, 700.0, 3000.0, 9000.0, 15000.0}) {
        SCOPED_TRACE(hz);
        EqualizerUnit eq(12);
        configureProduct(eq, gains);
        eq.setGlobalGain(static_cast<float>(globalDb));
        eq.prepare(rate, 2, kBlock);
        const double expected = productDb(gains, globalDb, rate, hz);
        EXPECT_NEAR(eq.responseDb(hz), expected, 1e-6);
        // Settling is sized for 16 Hz, the lowest band.
        for (const double measured : measureGainDb(eq, rate, 2, hz, settleSecondsFor(16.0)))
            EXPECT_NEAR(measured, expected, 0.1);
    }
}

class EqualizerNyquist : public testing::TestWithParam<double> {};

// At 8 kHz the 6 and 12 kHz bands lie above Nyquist; at 12 kHz the 6 kHz band sits exactly on it.
TEST_P(EqualizerNyquist, bandsAtOrAboveNyquistAreBypassed) {
    const double rate = GetParam();
    std::array<float, 12> gains;
    gains.fill(12.0f);
    // At 8 kHz these are 1600 and 3600 Hz, and at 12 kHz they are 2400 and 5400 Hz.
    for (const double hz : {0.2 * rate, 0.45 * rate}) {
        SCOPED_TRACE(hz);
        EqualizerUnit eq(12);
        configureProduct(eq, gains);
        eq.prepare(rate, 2, kBlock);
        const double expected = productDb(gains, 0.0, rate, hz);
        // A band on or above Nyquist must not make the response infinite or NaN.
        EXPECT_TRUE(std::isfinite(eq.responseDb(hz)));
        EXPECT_NEAR(eq.responseDb(hz), expected, 1e-6);
        for (const double measured : measureGainDb(eq, rate, 2, hz, settleSecondsFor(16.0)))
            EXPECT_NEAR(measured, expected, 0.1);
    }

    // A second of stereo noise through a fresh unit must not produce a single non-finite sample.
    EqualizerUnit eq(12);
    configureProduct(eq, gains);
    eq.prepare(rate, 2, kBlock);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    std::vector<float> audio(static_cast<size_t>(rate) * 2);
    for (float& s : audio)
        s = noise(random);
    processInBlocks(eq, audio, 2);
    EXPECT_TRUE(std::all_of(audio.begin(), audio.end(), [](float s) { return std::isfinite(s); }));
}

INSTANTIATE_TEST_SUITE_P(LowRates, EqualizerNyquist, testing::Values(8000.0, 12000.0),
                         [](const testing::TestParamInfo<double>& tp) {
                             return std::to_string(static_cast<int>(tp.param)) + "Hz";
                         });

enum class Change { BandGainUp, BandGainDown, GlobalGainUp, BandBypassOn, UnitBypassOn };

struct ChangeCase {
    const char* name;
    Change change;
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class EqualizerChange : public testing::TestWithParam<ChangeCase> {};

// A parameter changed while a steady sine plays reaches the very next block, glides without a
// click (no output step larger than the sine's own steepest slope allows) and ends on the new
// settings.
TEST_P(EqualizerChange, takesEffectAtOnceWithoutAClick) {
    constexpr double rate = 44100.0;
    constexpr int band = 10; // 125 Hz: a low tone makes any step stand out
    constexpr double hz = 125.0;
    constexpr double amplitude = 0.2;
    const Change change = GetParam().change;

    std::array<float, 12> before{};
    // BandGainUp starts flat so it can rise to 12 dB. Every other change starts from a 12 dB band.
    before[band] = change == Change::BandGainUp ? 0.0f : 12.0f;
    // twin gets the same input and is never changed. It serves as the reference for the first
    // block after the change.
    EqualizerUnit eq(12), twin(12);
    for (EqualizerUnit* unit : {&eq, &twin}) {
        configureProduct(*unit, before);
        unit->prepare(rate, 1, kBlock);
    }
    // The change lands on a crest of the sine, where a step in gain is largest.
    const int settle = static_cast<int>(62.25 * rate / hz);
    const int after = static_cast<int>(0.5 * rate);
    std::vector<float> in = sine(hz, amplitude, rate, 1, settle + after);
    std::vector<float> out = in;
    std::vector<float> unchanged = in;
    // Both units run the settle in the same blocks, so their states match when the change lands.
    // The last of these blocks is short.
    for (int f = 0; f < settle; f += kBlock) {
        eq.process(out.data() + f, std::min(kBlock, settle - f));
        twin.process(unchanged.data() + f, std::min(kBlock, settle - f));
    }

    std::array<float, 12> now = before;
    double globalDb = 0.0;
    bool unitBypassed = false;
    switch (change) {
    case Change::BandGainUp:
        now[band] = 12.0f;
        eq.setBandGain(band, now[band]);
        break;
    case Change::BandGainDown:
        now[band] = -12.0f;
        eq.setBandGain(band, now[band]);
        break;
    case Change::GlobalGainUp:
        globalDb = 9.0;
        eq.setGlobalGain(static_cast<float>(globalDb));
        break;
    case Change::BandBypassOn:
        now[band] = 0.0f;
        eq.setBandBypass(band, true);
        break;
    case Change::UnitBypassOn:
        unitBypassed = true;
        eq.setBypass(true);
        break;
    }
    for (int f = settle; f < settle + after; f += kBlock)
        eq.process(out.data() + f, std::min(kBlock, settle + after - f));
    // One block of the unchanged twin covers exactly the first block after the change.
    twin.process(unchanged.data() + settle, kBlock);

    double firstBlockDifference = 0.0;
    for (int f = settle; f < settle + kBlock; ++f)
        firstBlockDifference =
            std::max(firstBlockDifference, std::fabs(double(out[f]) - unchanged[f]));
    // A difference above 5% of the amplitude in that block shows the change took effect at once.
    EXPECT_GT(firstBlockDifference, 0.05 * amplitude);

    const double oldDb = productDb(before, 0.0, rate, hz);
    // A bypassed unit leaves the audio as it is, so the target is 0 dB.
    const double newDb = unitBypassed ? 0.0 : productDb(now, globalDb, rate, hz);
    const double loudest = amplitude * std::pow(10.0, std::max(oldDb, newDb) / 20.0);
    // A sine of amplitude A moves at most A·2π·hz/rate per sample, about 0.014 at 0.2 amplitude
    // and 12 dB. A 25% margin leaves room for the glide but not for a jump.
    const double steepestStep = loudest * 2.0 * kPi * hz / rate;
    double largestStep = 0.0;
    // Starts one block before the change, so a jump at the block boundary is counted too.
    for (int f = settle - kBlock; f < settle + after; ++f)
        largestStep = std::max(largestStep, std::fabs(double(out[f]) - out[f - 1]));
    EXPECT_LT(largestStep, 1.25 * steepestStep);

    // The last 0.2 s, long after the glide, must sit on the new gain.
    const int tail = static_cast<int>(0.2 * rate);
    const int start = settle + after - tail;
    const double measured =
        20.0 * std::log10(rms(out.data() + start, tail, 1, 0) / rms(in.data() + start, tail, 1, 0));
    EXPECT_NEAR(measured, newDb, 0.1);
    EXPECT_NEAR(eq.responseDb(hz), newDb, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(MidStream, EqualizerChange,
                         testing::Values(ChangeCase{"bandGainUp", Change::BandGainUp},
                                         ChangeCase{"bandGainDown", Change::BandGainDown},
                                         ChangeCase{"globalGainUp", Change::GlobalGainUp},
                                         ChangeCase{"bandBypassOn", Change::BandBypassOn},
                                         ChangeCase{"unitBypassOn", Change::UnitBypassOn}),
                         [](const testing::TestParamInfo<ChangeCase>& tp) {
                             return std::string(tp.param.name);
                         });

class EqualizerChannels : public testing::TestWithParam<int> {};

// Whatever the channel count (paired, single or mixed lanes), every channel is filtered exactly as
// a mono stream of it would be, through a gain change as well.
TEST_P(EqualizerChannels, everyChannelMatchesAMonoRunOfIt) {
    const int channels = GetParam();
    constexpr double rate = 48000.0;
    const int frames = static_cast<int>(0.5 * rate);
    const std::array<float, 12> gains = {6.0f, -4.0f, 3.0f,  -8.0f, 5.0f,  -2.0f,
                                         9.0f, 4.0f,  -6.0f, 7.0f,  -3.0f, 2.0f};
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    std::vector<float> audio(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    for (float& s : audio)
        s = noise(random);
    const std::vector<float> in = audio;

    EqualizerUnit eq(12);
    configureProduct(eq, gains);
    eq.prepare(rate, channels, kBlock);
    // Each run uses the same block split and raises band 3 at block 20, so a channel and its mono
    // run see identical parameter timing.
    auto run = [&](EqualizerUnit& unit, std::vector<float>& buffer, int stride) {
        for (int f = 0; f < frames; f += kBlock) {
            if (f == 20 * kBlock)
                unit.setBandGain(3, 10.0f);
            unit.process(buffer.data() + static_cast<size_t>(f * stride),
                         std::min(kBlock, frames - f));
        }
    };
    run(eq, audio, channels);

    for (int c = 0; c < channels; ++c) {
        SCOPED_TRACE(c);
        std::vector<float> mono(static_cast<size_t>(frames));
        for (int f = 0; f < frames; ++f)
            mono[static_cast<size_t>(f)] = in[static_cast<size_t>(f * channels + c)];
        EqualizerUnit alone(12);
        configureProduct(alone, gains);
        alone.prepare(rate, 1, kBlock);
        run(alone, mono, 1);
        double worst = 0.0;
        for (int f = 0; f < frames; ++f)
            worst = std::max(worst, std::fabs(double(mono[static_cast<size_t>(f)]) -
                                              audio[static_cast<size_t>(f * channels + c)]));
        // Lanes may compute differently, but each must agree with its mono run to within 1e-6.
        EXPECT_LT(worst, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, EqualizerChannels, testing::Values(1, 2, 3, 6),
                         [](const testing::TestParamInfo<int>& tp) {
                             return std::to_string(tp.param) + "channels";
                         });

TEST(EqualizerUnit, resetForgetsThePreviousStream) {
    constexpr double rate = 44100.0;
    std::array<float, 12> gains;
    gains.fill(9.0f);
    EqualizerUnit used(12), fresh(12);
    for (EqualizerUnit* unit : {&used, &fresh}) {
        configureProduct(*unit, gains);
        unit->prepare(rate, 2, kBlock);
    }
    // A loud 40 Hz block leaves energy in the boosted low bands' state, which reset must clear.
    std::vector<float> loud = sine(40.0, 0.9, rate, 2, kBlock);
    used.process(loud.data(), kBlock);
    used.reset();

    std::vector<float> a = sine(440.0, 0.3, rate, 2, kBlock);
    std::vector<float> b = a;
    used.process(a.data(), kBlock);
    fresh.process(b.data(), kBlock);
    // Exact equality: any state left after reset would change at least one sample.
    EXPECT_EQ(a, b);
}

// Sliders dragged on the main thread while the audio thread runs: no torn or lost update shows,
// and once the dragging stops the last values are what plays.
TEST(EqualizerUnit, settersRacingTheAudioThreadEndOnTheLastValues) {
    constexpr double rate = 44100.0;
    EqualizerUnit eq(12);
    configureProduct(eq, {});
    eq.prepare(rate, 2, kBlock);

    std::atomic<bool> stop{false};
    // This thread plays the main thread's part, setting every band gain and the global gain in a
    // loop until stop is set.
    std::thread main([&] {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> gain(-24.0f, 24.0f);
        while (!stop.load())
            for (int b = 0; b < 12; ++b) {
                eq.setBandGain(b, gain(random));
                eq.setGlobalGain(gain(random) / 4.0f);
            }
    });
    // One second of audio processed block by block while the setters keep changing every band.
    std::vector<float> audio = sine(1000.0, 0.01, rate, 2, static_cast<int>(rate));
    processInBlocks(eq, audio, 2);
    stop.store(true);
    main.join();
    EXPECT_TRUE(std::all_of(audio.begin(), audio.end(), [](float s) { return std::isfinite(s); }));

    const std::array<float, 12> last = {3.0f, -2.0f, 1.0f,  -4.0f, 2.0f,  0.0f,
                                        1.0f, 0.5f,  -1.0f, 2.0f,  -3.0f, 4.0f};
    // Set once more after the thread has joined. measureGainDb then processes enough audio for the
    // glide to reach these values before measuring.
    configureProduct(eq, last);
    eq.setGlobalGain(-1.0f);
    for (const double hz : {60.0, 1000.0}) {
        SCOPED_TRACE(hz);
        const double expected = productDb(last, -1.0, rate, hz);
        for (const double measured : measureGainDb(eq, rate, 2, hz, settleSecondsFor(16.0)))
            EXPECT_NEAR(measured, expected, 0.1);
    }
}

} // namespace
} // namespace tonewell
