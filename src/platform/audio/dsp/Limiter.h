#pragma once

#include <memory>

namespace tonewell {

/// A transparent look-ahead peak limiter: audio whose peaks stay below the ceiling passes through
/// bit-exact (apart from the look-ahead delay); louder audio is turned down smoothly so that no
/// output sample exceeds the ceiling. Same two-phase shape as EqualizerUnit.
class Limiter {
public:
    Limiter();
    ~Limiter();
    Limiter(const Limiter&) = delete;
    Limiter& operator=(const Limiter&) = delete;

    /// Ceiling as linear amplitude; default 1.0 (0 dBFS).
    void setCeiling(float linear);
    void prepare(double sampleRate, int channels, int maxFrames);
    void reset();
    /// Limits `frames` interleaved frames in place; audio thread, never allocates.
    void process(float* interleaved, int frames);
    /// Frames of delay the look-ahead adds.
    int latencyFrames() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_d;
};

} // namespace tonewell
