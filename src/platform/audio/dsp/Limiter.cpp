#include "platform/audio/dsp/Limiter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tonewell {

namespace {

constexpr double kLookAheadSeconds = 0.002;
// The gain stays down this long after a peak before it recovers: longer than half a period of low
// bass, so a loud bass note is turned down evenly instead of having its gain wobble each cycle.
constexpr double kHoldSeconds = 0.015;
constexpr double kReleaseSeconds = 0.08; ///< time constant of the recovery after the hold
// Below this distance from unity the recovering gain snaps to exactly 1, so quiet audio after a
// loud passage is bit-exact again (the step is -120 dB).
constexpr double kUnitySnap = 1e-6;
// Gains in the attack average are fixed point so that a window of unity gains sums to exactly
// unity again however long the limiter has run.
constexpr double kGainOne = 1099511627776.0; // 2^40

/// |x| never above `ceiling`; not-a-number becomes silence.
float clampToCeiling(float x, float ceiling) {
    if (std::fabs(x) <= ceiling)
        return x;
    if (x > 0.0f)
        return ceiling;
    if (x < 0.0f)
        return -ceiling;
    return 0.0f;
}

} // namespace

// The gain for the frame leaving the delay line is the minimum of the gains needed by the frames
// still in the delay line and those that left within the hold time (a sliding minimum), averaged
// over the look-ahead (a linear attack that reaches that minimum exactly when the loud frame
// leaves), then allowed to rise only slowly. Every term of the average covers the frame that
// leaves, so the smooth gain alone keeps the output under the ceiling; the final clamp only
// absorbs rounding.
struct Limiter::Impl {
    std::atomic<float> sharedCeiling{1.0f}; ///< set from any thread

    bool prepared = false;
    int channels = 0;
    int delay = 0;      ///< look-ahead in frames
    int window = 0;     ///< frames in the attack average: delay + 1
    int holdWindow = 0; ///< frames in the sliding minimum: window + hold
    double release = 0.0;

    std::vector<float> delayLine; ///< delay frames, interleaved
    int delayPos = 0;

    // Sliding minimum: ascending queue of (frame, needed gain), a ring of holdWindow + 1 entries.
    std::vector<int64_t> minFrame;
    std::vector<double> minGain;
    int minHead = 0;
    int minSize = 0;
    int64_t frame = 0;

    std::vector<int64_t> average; ///< the last window minima, fixed point
    int averagePos = 0;
    int64_t averageSum = 0;

    double gain = 1.0;
    float lastCeiling = 1.0f;

    int wrap(int slot) const {
        return slot >= static_cast<int>(minGain.size()) ? slot - static_cast<int>(minGain.size())
                                                        : slot;
    }
    double slidingMinimum(double needed);
    double attack(double minimum);
    bool idle() const;
    void delayOnly(float* interleaved, int frames);
    void limit(float* interleaved, int frames, float ceiling);
};

double Limiter::Impl::slidingMinimum(double needed) {
    while (minSize > 0) {
        const int back = wrap(minHead + minSize - 1);
        if (minGain[static_cast<size_t>(back)] < needed)
            break;
        --minSize;
    }
    const int slot = wrap(minHead + minSize);
    minFrame[static_cast<size_t>(slot)] = frame;
    minGain[static_cast<size_t>(slot)] = needed;
    ++minSize;
    if (minFrame[static_cast<size_t>(minHead)] <= frame - holdWindow) {
        minHead = wrap(minHead + 1);
        --minSize;
    }
    ++frame;
    return minGain[static_cast<size_t>(minHead)];
}

double Limiter::Impl::attack(double minimum) {
    // Rounded down so the average never exceeds the true one.
    const auto fixed = static_cast<int64_t>(minimum * kGainOne);
    averageSum += fixed - average[static_cast<size_t>(averagePos)];
    average[static_cast<size_t>(averagePos)] = fixed;
    if (++averagePos == window)
        averagePos = 0;
    return static_cast<double>(averageSum) / (static_cast<double>(window) * kGainOne);
}

Limiter::Limiter()
    : m_d(std::make_unique<Impl>()) {
}

Limiter::~Limiter() = default;

void Limiter::setCeiling(float linear) {
    // A ceiling that is not a positive amplitude is ignored.
    if (std::isfinite(linear) && linear > 0.0f)
        m_d->sharedCeiling.store(linear, std::memory_order_relaxed);
}

void Limiter::prepare(double sampleRate, int channels, int maxFrames) {
    (void)maxFrames; // the delay line depends on the rate only
    m_d->prepared = sampleRate > 0.0 && channels > 0;
    if (!m_d->prepared)
        return;
    m_d->channels = channels;
    m_d->delay = std::max(1, static_cast<int>(std::lround(kLookAheadSeconds * sampleRate)));
    m_d->window = m_d->delay + 1;
    m_d->holdWindow = m_d->window + static_cast<int>(std::lround(kHoldSeconds * sampleRate));
    m_d->release = 1.0 - std::exp(-1.0 / (kReleaseSeconds * sampleRate));
    m_d->delayLine.assign(static_cast<size_t>(m_d->delay) * static_cast<size_t>(channels), 0.0f);
    m_d->minFrame.assign(static_cast<size_t>(m_d->holdWindow) + 1, 0);
    m_d->minGain.assign(static_cast<size_t>(m_d->holdWindow) + 1, 1.0);
    m_d->average.assign(static_cast<size_t>(m_d->window), 0);
    reset();
}

void Limiter::reset() {
    if (!m_d->prepared)
        return;
    std::fill(m_d->delayLine.begin(), m_d->delayLine.end(), 0.0f);
    m_d->delayPos = 0;
    m_d->minHead = 0;
    m_d->minSize = 0;
    m_d->frame = 0;
    const auto one = static_cast<int64_t>(kGainOne);
    std::fill(m_d->average.begin(), m_d->average.end(), one);
    m_d->averagePos = 0;
    m_d->averageSum = one * m_d->window;
    m_d->gain = 1.0;
}

bool Limiter::Impl::idle() const {
    // Every gain in the hold window, the attack average and the release is exactly unity.
    return gain == 1.0 && averageSum == static_cast<int64_t>(kGainOne) * window &&
           (minSize == 0 || minGain[static_cast<size_t>(minHead)] == 1.0);
}

void Limiter::Impl::delayOnly(float* interleaved, int frames) {
    for (int f = 0; f < frames; ++f) {
        float* io = interleaved + static_cast<ptrdiff_t>(f) * channels;
        float* delayed = delayLine.data() + static_cast<ptrdiff_t>(delayPos) * channels;
        for (int c = 0; c < channels; ++c)
            std::swap(io[c], delayed[c]);
        if (++delayPos == delay)
            delayPos = 0;
    }
    // What the sliding minimum holds after a run of unity gains.
    minHead = 0;
    minSize = 1;
    minFrame[0] = frame + frames - 1;
    minGain[0] = 1.0;
    frame += frames;
}

void Limiter::Impl::limit(float* interleaved, int frames, float ceiling) {
    for (int f = 0; f < frames; ++f) {
        float* io = interleaved + static_cast<ptrdiff_t>(f) * channels;
        float peak = 0.0f;
        for (int c = 0; c < channels; ++c)
            peak = std::max(peak, std::fabs(io[c]));
        const double needed = peak > ceiling ? ceiling / static_cast<double>(peak) : 1.0;
        const double target = attack(slidingMinimum(needed));
        if (target < gain) {
            gain = target;
        } else {
            gain += (target - gain) * release;
            if (target == 1.0 && gain > 1.0 - kUnitySnap)
                gain = 1.0;
        }
        float* delayed = delayLine.data() + static_cast<ptrdiff_t>(delayPos) * channels;
        for (int c = 0; c < channels; ++c) {
            const float out = static_cast<float>(gain * delayed[c]);
            delayed[c] = io[c];
            io[c] = clampToCeiling(out, ceiling);
        }
        if (++delayPos == delay)
            delayPos = 0;
    }
}

void Limiter::process(float* interleaved, int frames) {
    // Unprepared, the channel count is unknown and the audio is left alone.
    if (!m_d->prepared || interleaved == nullptr || frames <= 0)
        return;
    Impl& u = *m_d;
    const float ceiling = u.sharedCeiling.load(std::memory_order_relaxed);
    // Most blocks are under the ceiling while nothing is being turned down: they only need the
    // delay. (Not-a-number fails the comparison and takes the full path, which silences it.)
    if (ceiling == u.lastCeiling && u.idle()) {
        const auto samples = static_cast<size_t>(frames) * static_cast<size_t>(u.channels);
        bool quiet = true;
        for (size_t i = 0; i < samples; ++i)
            quiet &= std::fabs(interleaved[i]) <= ceiling;
        if (quiet) {
            u.delayOnly(interleaved, frames);
            return;
        }
    }
    u.lastCeiling = ceiling;
    u.limit(interleaved, frames, ceiling);
}

int Limiter::latencyFrames() const {
    return m_d->prepared ? m_d->delay : 0;
}

} // namespace tonewell
