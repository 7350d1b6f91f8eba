#include "engine/WaveformReducer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tonewell {
namespace {

/// Magnitudes of 16-bit samples run from 0 to 32768 (the magnitude of -32768).
constexpr int kMagnitudes = 32769;

/// The sum of |sample|, exact.
int64_t sumOfMagnitudes(const int16_t* samples, std::size_t count) {
    int64_t total = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Four 32-bit lanes take 8 magnitudes of at most 32768 per step: 8192 steps fit 32 bits. The
    // compiler does not vectorise the plain loop at this optimisation level.
    const __m128i zero = _mm_setzero_si128();
    while (i + 8 <= count) {
        __m128i sums = zero;
        const std::size_t stop = std::min(count - (count - i) % 8, i + 8 * 8192);
        for (; i < stop; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
            const __m128i sign = _mm_srai_epi16(v, 15);
            // (v ^ sign) - sign wraps -32768 to 0x8000, which read unsigned is its magnitude.
            const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
            sums = _mm_add_epi32(sums, _mm_unpacklo_epi16(magnitude, zero));
            sums = _mm_add_epi32(sums, _mm_unpackhi_epi16(magnitude, zero));
        }
        alignas(16) uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
        total += int64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
    }
#endif
    for (; i < count; ++i) {
        total += std::abs(int32_t(samples[i]));
    }
    return total;
}

} // namespace

WaveformReducer::WaveformReducer(int64_t samplesPerPixel)
    : m_samplesPerPixel(std::max<int64_t>(1, samplesPerPixel)) {
}

WaveformReducer::WaveformReducer(int64_t samplesPerPixel, Decibels decibels)
    : m_samplesPerPixel(std::max<int64_t>(1, samplesPerPixel))
    , m_logarithmic(true)
    , m_levels(kMagnitudes)
    , m_largest(decibels.noiseFloor) {
    for (int magnitude = 0; magnitude < kMagnitudes; ++magnitude) {
        // log10(0) is -inf, which the floor clips like any quiet sample.
        const float level = 20.0f * std::log10(float(magnitude) / decibels.reference);
        m_levels[std::size_t(magnitude)] = std::clamp(level, decibels.noiseFloor, 0.0f);
    }
}

void WaveformReducer::add(const int16_t* samples, std::size_t count) {
    while (count > 0) {
        const auto room = std::size_t(m_samplesPerPixel - m_pending);
        const std::size_t take = std::min(room, count);
        accumulate(samples, take);
        m_pending += int64_t(take);
        samples += take;
        count -= take;
        if (m_pending == m_samplesPerPixel) {
            completeColumn(m_samplesPerPixel);
        }
    }
}

void WaveformReducer::accumulate(const int16_t* samples, std::size_t count) {
    if (m_logarithmic) {
        const float* levels = m_levels.data();
        double sum = 0;
        for (std::size_t i = 0; i < count; ++i) {
            sum += levels[std::abs(int(samples[i]))];
        }
        m_levelSum += sum;
        return;
    }
    m_linearSum += sumOfMagnitudes(samples, count);
}

void WaveformReducer::completeColumn(int64_t length) {
    // Every sample weighs 1 / length: the averaging filter of the column's length.
    const double weight = 1.0 / double(length);
    const double sum = m_logarithmic ? m_levelSum : double(m_linearSum);
    const auto value = static_cast<float>(sum * weight);
    m_columns.push_back(value);
    m_largest = m_columns.size() == 1 ? value : std::max(m_largest, value);
    m_pending = 0;
    m_linearSum = 0;
    m_levelSum = 0;
}

void WaveformReducer::finish() {
    if (m_pending > 0) {
        completeColumn(m_pending);
    }
}

} // namespace tonewell
