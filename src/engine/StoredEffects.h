#pragma once

#include <QVector>
#include <optional>

namespace tonewell {

class DefaultManager;

/// The effects the stored settings ask for: each is present only while its switch is on.
/// Playback, rendering and the panels all start from this, so a song sounds the same whichever
/// of them sets the graph up.
struct StoredEffects {
    std::optional<QVector<float>> equalizerGains; ///< gains in dB, band 0 first
    std::optional<float> bassLevel;               ///< dB on the bass bands
    std::optional<float> volume;                  ///< player volume, 1.0 = unchanged

    static StoredEffects read(const DefaultManager& defaults);
};

} // namespace tonewell
