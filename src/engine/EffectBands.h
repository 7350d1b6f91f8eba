#pragma once

#include <array>
#include <span>

namespace tonewell {

class EqualizerUnit;

/// The band layout of the effects: seven equalizer bands, then five bass-booster bands, all
/// peaking filters half an octave wide starting at 0 dB.
namespace EffectBands {

inline constexpr int numberOfEqualizerBands = 7;
inline constexpr std::array<int, 7> equalizerBandsFrequencies{50,   150,  400,  1000,
                                                              2000, 6000, 12000};
inline constexpr std::array<int, 5> bassBandsFrequencies{16, 32, 64, 125, 250};
inline constexpr int numberOfBassBands = static_cast<int>(bassBandsFrequencies.size());
inline constexpr std::array<int, 7> defaultBandGainValues{0, 0, 0, 0, 0, 0, 0};
inline constexpr float bandwidthOctaves = 0.5f;

/// Sets up `unit` (equalizerBands + numberOfBassBands bands): frequencies, bandwidth, default
/// gains, nothing bypassed, global gain 0 dB.
void setUp(EqualizerUnit& unit, int equalizerBands = numberOfEqualizerBands);
/// Bands 0 … equalizerBands−1 take the gains in order. A shorter list sets the bands it has;
/// the others keep their gain.
void setEqualizerGains(EqualizerUnit& unit, std::span<const float> gains,
                       int equalizerBands = numberOfEqualizerBands);
/// The bass bands take max(level, 0) dB each.
void setBassLevel(EqualizerUnit& unit, float level, int equalizerBands = numberOfEqualizerBands);

} // namespace EffectBands
} // namespace tonewell
