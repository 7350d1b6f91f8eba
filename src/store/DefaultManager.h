#pragma once

#include <QString>
#include <QVariant>
#include <QVector>
#include <optional>

namespace tonewell {

class UserDefaults;

/// Source kind of what the player plays; also the app-wide player source.
enum class PlayerSourceStatus { library = 0, file = 1, radio = 2 };

/// Every settings key the program reads or writes, declared once, with the typed getters and the
/// defaults a reader assumes when a key is absent or holds a value of another type.
class DefaultManager {
public:
    explicit DefaultManager(UserDefaults& defaults);

    UserDefaults& defaults() const { return m_defaults; }

    // Keys held by the manager, in declaration order.
    static inline const QString bassboosterActivityKey = QStringLiteral("bassboosterActivityKey");
    static inline const QString bassboosterValueKey = QStringLiteral("bassboosterValueKey");
    static inline const QString volumeboosterActivityKey =
        QStringLiteral("volumeboosterActivityKey");
    static inline const QString volumeboosterValueKey = QStringLiteral("volumeboosterValueKey");
    static inline const QString equalizerArrayValueKey = QStringLiteral("equalizerArrayValueKey");
    static inline const QString equalizerEnableDisableKey =
        QStringLiteral("equalizerEnableDisableKey");
    static inline const QString defaultSelectedPresetIndexKey =
        QStringLiteral("defaultSelectedPresetIndexKey");
    static inline const QString selectedPresetSegmentIndexKey =
        QStringLiteral("selectedPresetSegmentIndexKey");
    static inline const QString mediaControlRepeateModeKey =
        QStringLiteral("mediaControlRepeateModeKey");
    static inline const QString mediaControlShuffleKey = QStringLiteral("mediaControlShuffleKey");
    static inline const QString isDRMSongDisplayDisabledKey =
        QStringLiteral("isDRMSongDisplayDisabledKey");
    static inline const QString isGoogleConsentFormShown =
        QStringLiteral("isGoogleConsentFormShown");
    static inline const QString isAllowGoogleTracking = QStringLiteral("isAllowGoogleTracking");
    static inline const QString introFinishedKey = QStringLiteral("INTRO_FINISHED");
    static inline const QString lastPlayerSourceStatusKey =
        QStringLiteral("lastPlayerSourceStatusKey");
    static inline const QString radioUserCountryKey = QStringLiteral("radioUserCountryKey");
    static inline const QString lastSearchedRadioStationKey =
        QStringLiteral("lastSearchedRadioStationKey");
    static inline const QString shouldShowRadioBannerInAppleMusicHomeScreenKey =
        QStringLiteral("shouldShowRadioBannerInAppleMusicHomeScreenKey");

    // Keys read directly by other code.
    static inline const QString targetLanguageKey = QStringLiteral("TARGET_LANGUAGE");
    static inline const QString processCompletedCountKey = QStringLiteral("processCompletedCount");
    static inline const QString isNeedToUpdatePrecessCompleteCountKey =
        QStringLiteral("isNeedToUpdatePrecessCompleteCount");
    static inline const QString lastVersionPromptedForReviewKey =
        QStringLiteral("lastVersionPromptedForReview");
    static inline const QString oldVersionKey = QStringLiteral("oldVersion");
    static inline const QString appleLanguagesKey = QStringLiteral("AppleLanguages");
    /// The e-mail address last typed into the problem report, to fill it in next time.
    static inline const QString userEmailKey = QStringLiteral("userEmail");
    /// Size, modification time and inode of an older store file that was carried in but could
    /// not be deleted, so that a later launch does not carry the same file again.
    static inline const QString migratedOldStoreSignatureKey =
        QStringLiteral("migratedOldStoreSignature");

    // Typed getters: a missing or mistyped value yields the default.
    float bassBoostValue() const;                             ///< 7.0
    float volumeBoostValue() const;                           ///< 100.0
    std::optional<QVector<float>> equalizerBandGains() const; ///< absent unless an array of numbers
    bool isEqualizerEnabled() const;                          ///< off
    int repeatMode() const;                                   ///< 0
    std::optional<QString> radioUserCountry() const;
    std::optional<QString> lastSearchedRadioStation() const;
    bool shouldShowRadioBanner() const;                ///< on
    PlayerSourceStatus lastPlayerSourceStatus() const; ///< 0, 1 or 2; anything else reads 0

    // Plain typed reads for the remaining keys (absent: off, 0, none).
    bool flag(const QString& key) const;
    qint64 integer(const QString& key) const;
    std::optional<QString> string(const QString& key) const;

    /// Generic write (a boxed number, flag, string or list). False when the value was refused
    /// or could not be written (the store logs why and keeps it in memory for the next write);
    /// a command the user gave reports that, other writers may go on.
    bool set(const QString& key, const QVariant& value);

private:
    UserDefaults& m_defaults;
};

} // namespace tonewell
