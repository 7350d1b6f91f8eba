/*
 * Configures an equalizer unit with the effects' band layout, then changes only its gains. setUp
 * must run first: it puts the equalizer bands at indexes 0 … equalizerBands−1 and the bass bands
 * right after them. The two setters rely on that order to address each group.
 */
#include "engine/EffectBands.h"

#include "platform/audio/dsp/EqualizerUnit.h"

#include <algorithm>

namespace tonewell::EffectBands {

void setUp(EqualizerUnit& unit, int equalizerBands) {
    unit.setGlobalGain(0.0f);
    unit.setBypass(false);
    const auto configure = [&](int band, int frequency, int gain) {
        unit.setBandBypass(band, false);
        unit.setBandBandwidth(band, bandwidthOctaves);
        unit.setBandFrequency(band, static_cast<float>(frequency));
        unit.setBandGain(band, static_cast<float>(gain));
    };
    for (int i = 0; i < equalizerBands; ++i) {
        // With more than seven equalizer bands the frequencies repeat: index 7 gives 7 % 7 = 0, so
        // that band gets 50 Hz again.
        const auto index = static_cast<std::size_t>(i) % equalizerBandsFrequencies.size();
        configure(i, equalizerBandsFrequencies[index], defaultBandGainValues[index]);
    }
    for (int j = 0; j < numberOfBassBands; ++j) {
        const auto index = static_cast<std::size_t>(j);
        // Bass band j takes the j-th default gain. There are five bass bands and seven defaults,
        // so the index stays in range.
        configure(equalizerBands + j, bassBandsFrequencies[index], defaultBandGainValues[index]);
    }
}

void setEqualizerGains(EqualizerUnit& unit, std::span<const float> gains, int equalizerBands) {
    const auto count =
        std::min<std::size_t>(gains.size(), static_cast<std::size_t>(equalizerBands));
    for (std::size_t i = 0; i < count; ++i)
        unit.setBandGain(static_cast<int>(i), gains[i]);
}

void setBassLevel(EqualizerUnit& unit, float level, int equalizerBands) {
    // Negative levels become 0 dB, so the bass bands only boost: a level of −4 sets each of them
    // to 0 dB.
    const float gain = std::max(level, 0.0f);
    for (int j = 0; j < numberOfBassBands; ++j)
        unit.setBandGain(equalizerBands + j, gain);
}

} // namespace tonewell::EffectBands
