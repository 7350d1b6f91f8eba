#include "engine/StoredEffects.h"

#include "store/DefaultManager.h"

namespace tonewell {

StoredEffects StoredEffects::read(const DefaultManager& defaults) {
    StoredEffects effects;
    // A switched-off equalizer is flat, whatever gains are kept for when it comes back on.
    if (defaults.isEqualizerEnabled())
        effects.equalizerGains = defaults.equalizerBandGains();
    if (defaults.flag(DefaultManager::bassboosterActivityKey))
        effects.bassLevel = defaults.bassBoostValue();
    if (defaults.flag(DefaultManager::volumeboosterActivityKey))
        effects.volume = defaults.volumeBoostValue() / 100.0f;
    return effects;
}

} // namespace tonewell
