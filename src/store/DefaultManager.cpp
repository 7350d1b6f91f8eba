/*
 * Wraps a UserDefaults reference with typed getters for the settings keys declared in the header.
 * Each getter asks the store for one key of one type and, when no value comes back, returns a
 * fixed fallback such as 7.0, 100.0, false, 0 or true. Writes go straight to the store through
 * set.
 */
#include "store/DefaultManager.h"

#include "platform/defaults/UserDefaults.h"

#include <algorithm>
#include <limits>

namespace tonewell {

namespace {

// Stored integers are 64-bit, so they are clamped rather than cast: 3000000000 becomes 2147483647
// instead of wrapping to a negative mode.
int toInt(qint64 value) {
    return static_cast<int>(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()));
}

} // namespace

DefaultManager::DefaultManager(UserDefaults& defaults)
    : m_defaults(defaults) {
}

float DefaultManager::bassBoostValue() const {
    return static_cast<float>(m_defaults.doubleValue(bassboosterValueKey).value_or(7.0));
}

float DefaultManager::volumeBoostValue() const {
    return static_cast<float>(m_defaults.doubleValue(volumeboosterValueKey).value_or(100.0));
}

// One element that is neither an integer nor a double rejects the whole array: [0, 1.5, "x"]
// yields absent, not two gains. A stored empty list yields an empty vector, not absent.
std::optional<QVector<float>> DefaultManager::equalizerBandGains() const {
    const std::optional<QVariantList> stored = m_defaults.arrayValue(equalizerArrayValueKey);
    if (!stored) {
        return std::nullopt;
    }
    QVector<float> gains;
    gains.reserve(stored->size());
    for (const QVariant& item : *stored) {
        if (item.typeId() != QMetaType::LongLong && item.typeId() != QMetaType::Double) {
            return std::nullopt;
        }
        gains.append(static_cast<float>(item.toDouble()));
    }
    return gains;
}

bool DefaultManager::isEqualizerEnabled() const {
    return flag(equalizerEnableDisableKey);
}

int DefaultManager::repeatMode() const {
    return toInt(integer(mediaControlRepeateModeKey));
}

std::optional<QString> DefaultManager::radioUserCountry() const {
    return string(radioUserCountryKey);
}

std::optional<QString> DefaultManager::lastSearchedRadioStation() const {
    return string(lastSearchedRadioStationKey);
}

bool DefaultManager::shouldShowRadioBanner() const {
    return m_defaults.boolValue(shouldShowRadioBannerInAppleMusicHomeScreenKey).value_or(true);
}

PlayerSourceStatus DefaultManager::lastPlayerSourceStatus() const {
    // A missing key reads 0 through integer(), and any value other than 1 or 2 also falls to
    // library; for example, a stored 5 reads library.
    switch (integer(lastPlayerSourceStatusKey)) {
    case 1:
        return PlayerSourceStatus::file;
    case 2:
        return PlayerSourceStatus::radio;
    default:
        return PlayerSourceStatus::library;
    }
}

bool DefaultManager::flag(const QString& key) const {
    return m_defaults.boolValue(key).value_or(false);
}

qint64 DefaultManager::integer(const QString& key) const {
    return m_defaults.integerValue(key).value_or(0);
}

std::optional<QString> DefaultManager::string(const QString& key) const {
    return m_defaults.stringValue(key);
}

bool DefaultManager::set(const QString& key, const QVariant& value) {
    return m_defaults.setValue(key, value);
}

} // namespace tonewell
