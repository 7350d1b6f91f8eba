#pragma once

#include <optional>

namespace tonewell {

/// The frequency-dependent part of a cookbook peaking biquad (bandwidth in octaves). It does not
/// depend on the gain, so a gain ramp recomputes only `PeakingCoefficients`.
struct PeakingShape {
    double cosW0 = 1.0;
    double alpha = 0.0;
};

/// A cookbook peaking biquad normalised by a0 and rewritten as H(z) = 1 + k (1 - z^-2) / A(z),
/// A(z) = 1 + a1 z^-1 + a2 z^-2. This is exact (for the peaking EQ b1 = a1 and b2 - a2 = 1 - b0)
/// and costs three multiplies a sample instead of five; k = 0 is the identity whatever the state.
struct PeakingCoefficients {
    double a1 = 0.0;
    double a2 = 0.0;
    double k = 0.0;
};

/// The shape for a band at `hz` with `octaves` of bandwidth at `sampleRate`, or nothing when the
/// band cannot be realised (at or above Nyquist, non-positive or non-finite values): such a band is
/// bypassed.
std::optional<PeakingShape> peakingShape(double hz, double octaves, double sampleRate);

/// Coefficients for `shape` at `gainDb`; 0 dB gives exactly k = 0 and the poles the shape has
/// there.
PeakingCoefficients peakingCoefficients(const PeakingShape& shape, double gainDb);

/// |H(e^jw)| in dB at normalised angular frequency `w` (radians per sample).
double peakingMagnitudeDb(const PeakingCoefficients& c, double w);

} // namespace tonewell
