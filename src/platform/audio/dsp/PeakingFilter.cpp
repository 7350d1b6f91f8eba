/*
 * Computes a peaking band's gain-independent shape, turns that shape and a dB gain into the a1, a2
 * and k of the 1 + k(1 - z^-2)/A(z) form, and evaluates that form's magnitude at one frequency.
 */
#include "platform/audio/dsp/PeakingFilter.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace tonewell {

std::optional<PeakingShape> peakingShape(double hz, double octaves, double sampleRate) {
    // The comparisons are negated so that a NaN in any argument also fails them and yields no
    // shape.
    if (!(sampleRate > 0.0) || !(hz > 0.0) || !(hz < sampleRate / 2.0) || !(octaves > 0.0) ||
        !std::isfinite(octaves))
        return std::nullopt;
    const double w0 = 2.0 * std::numbers::pi * hz / sampleRate;
    const double sinW0 = std::sin(w0);
    // Bandwidth in octaves becomes alpha = sin(w0) sinh(ln2/2 · octaves · w0/sin(w0)).
    const double alpha = sinW0 * std::sinh(std::numbers::ln2 / 2.0 * octaves * w0 / sinW0);
    // Just below Nyquist w0 / sin(w0) explodes and sinh overflows.
    if (!std::isfinite(alpha) || !(alpha > 0.0))
        return std::nullopt;
    return PeakingShape{std::cos(w0), alpha};
}

PeakingCoefficients peakingCoefficients(const PeakingShape& shape, double gainDb) {
    // A = 10^(gainDb/40), so 0 dB gives A = 1 and k = alpha(1 - 1)/a0 = 0 exactly, while +12 dB
    // gives A ≈ 1.995.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double a0 = 1.0 + shape.alpha / a;
    return {-2.0 * shape.cosW0 / a0, (1.0 - shape.alpha / a) / a0,
            shape.alpha * (a - 1.0 / a) / a0};
}

double peakingMagnitudeDb(const PeakingCoefficients& c, double w) {
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    // z1 is e^-jw, so this evaluates H on the unit circle.
    const std::complex<double> h = 1.0 + c.k * (1.0 - z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    return 20.0 * std::log10(std::abs(h));
}

} // namespace tonewell
