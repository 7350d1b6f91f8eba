#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace tonewell {

/// The values of a track's waveform for the trimmer to draw: a level in dB per stretch of
/// samples, relative to a 16-bit sample of 32767, clipped to the noise floor … 0.
class WaveformAnalyzer {
public:
    static constexpr float kDefaultNoiseFloor = -50.0f;

    /// `path` is bytes in the file system's encoding; `noiseFloor` in dB, below 0.
    explicit WaveformAnalyzer(std::string path, float noiseFloor = kDefaultNoiseFloor)
        : m_path(std::move(path))
        , m_noiseFloor(noiseFloor) {}

    /// About `count` values in order, each over the track's samples (all channels) ÷ `count`,
    /// with a last one over what is left. Reads on the calling thread. Nothing when the file
    /// cannot be read (logged) or `cancelled` is set.
    std::vector<float> values(int count, const std::atomic<bool>* cancelled = nullptr) const;

private:
    std::string m_path;
    float m_noiseFloor;
};

} // namespace tonewell
