#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tonewell {

/// Reduces a stream of 16-bit interleaved samples to one value per `samplesPerPixel` samples:
/// the mean of their absolute values, or in decibels the mean of each sample's level clipped to
/// the noise floor … 0. Samples may arrive in chunks of any size: the column in progress carries
/// over to the next chunk as a running sum, so memory stays the same however many samples one
/// column spans.
class WaveformReducer {
public:
    struct Decibels {
        float noiseFloor; ///< dB, below 0
        float reference;  ///< the sample magnitude that is 0 dB
    };

    /// Linear reduction.
    explicit WaveformReducer(int64_t samplesPerPixel);
    /// Logarithmic reduction.
    WaveformReducer(int64_t samplesPerPixel, Decibels decibels);

    int64_t samplesPerPixel() const { return m_samplesPerPixel; }

    /// Reduces `count` samples, completing columns as they fill.
    void add(const int16_t* samples, std::size_t count);
    /// Turns the samples of an unfinished column into one last column of their own length.
    void finish();

    const std::vector<float>& columns() const { return m_columns; }
    std::vector<float> takeColumns() { return std::move(m_columns); }
    /// The largest column value; 0 (linear) or the noise floor (logarithmic) before any.
    float largest() const { return m_largest; }

private:
    void accumulate(const int16_t* samples, std::size_t count);
    void completeColumn(int64_t length);

    int64_t m_samplesPerPixel;
    bool m_logarithmic = false;
    /// Level in dB of each magnitude 0 … 32768, clipped to the floor: a lookup replaces a
    /// logarithm per sample.
    std::vector<float> m_levels;

    int64_t m_pending = 0; ///< samples in the column in progress
    int64_t m_linearSum = 0;
    double m_levelSum = 0;
    std::vector<float> m_columns;
    float m_largest = 0;
};

} // namespace tonewell
