/*
 * Checks how DefaultManager turns the raw values kept in a UserDefaults file into typed settings.
 * Each test gets a fresh store in its own temporary folder. It writes values of chosen types
 * through set, then reads them back through the typed getters or through the generic integer, flag
 * and string lookups. The getters are expected to return a fixed fallback whenever a key is absent
 * or holds a value of the wrong type, and never to report an error.
 */
#include "store/DefaultManager.h"

#include "platform/defaults/QtPrinters.h"
#include "platform/defaults/UserDefaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

using Manager = DefaultManager;

// Members are built in declaration order, so the temporary folder exists before the store opens a
// file in it, and the store exists before the manager that reads it.
class DefaultManagerTest : public ::testing::Test {
protected:
    // Every store opened in a test uses this same file, so a second store on it reads what the
    // first one saved.
    QString path() const { return m_dir.filePath(QStringLiteral("defaults.plist")); }

    QTemporaryDir m_dir;
    UserDefaults m_defaults{path()};
    DefaultManager m_manager{m_defaults};
};

// With nothing stored, each getter returns its fallback: 7 for bass boost, 100 for volume boost,
// true for the radio banner and library as the player source. Where no default value applies, the
// getter returns an empty optional.
TEST_F(DefaultManagerTest, FreshInstallReadsTheDefaults) {
    EXPECT_EQ(m_manager.bassBoostValue(), 7.0f);
    EXPECT_EQ(m_manager.volumeBoostValue(), 100.0f);
    EXPECT_EQ(m_manager.repeatMode(), 0);
    EXPECT_FALSE(m_manager.flag(Manager::mediaControlShuffleKey));
    EXPECT_TRUE(m_manager.shouldShowRadioBanner());
    EXPECT_EQ(m_manager.radioUserCountry(), std::nullopt);
    EXPECT_EQ(m_manager.lastSearchedRadioStation(), std::nullopt);
    EXPECT_EQ(m_manager.equalizerBandGains(), std::nullopt);
    EXPECT_FALSE(m_manager.isEqualizerEnabled());
    EXPECT_EQ(m_manager.integer(Manager::defaultSelectedPresetIndexKey), 0);
    EXPECT_EQ(m_manager.integer(Manager::selectedPresetSegmentIndexKey), 0);
    EXPECT_EQ(m_manager.lastPlayerSourceStatus(), PlayerSourceStatus::library);
    EXPECT_FALSE(m_manager.flag(Manager::introFinishedKey));
    EXPECT_EQ(m_manager.string(Manager::targetLanguageKey), std::nullopt);
}

TEST_F(DefaultManagerTest, StoredValuesReadBackThroughTheGetters) {
    m_manager.set(Manager::bassboosterValueKey, 3.5);
    // An integer stored under a float setting still reads as a float: 150 comes back as 150.0f.
    m_manager.set(Manager::volumeboosterValueKey, qint64(150));
    // The band list may mix integers and doubles; each element is converted, so -3, 2.5 and 0.0
    // read as -3.0f, 2.5f and 0.0f.
    m_manager.set(Manager::equalizerArrayValueKey, QVariantList{qint64(-3), 2.5, 0.0});
    m_manager.set(Manager::equalizerEnableDisableKey, true);
    m_manager.set(Manager::mediaControlRepeateModeKey, qint64(2));
    m_manager.set(Manager::radioUserCountryKey, QStringLiteral("DE"));
    m_manager.set(Manager::shouldShowRadioBannerInAppleMusicHomeScreenKey, false);
    m_manager.set(Manager::defaultSelectedPresetIndexKey, qint64(-1));

    // A second store on the same file: what the next launch reads.
    UserDefaults reloaded(path());
    // Reading through a new manager over a new store shows that set wrote to the file and not only
    // to memory.
    const DefaultManager manager(reloaded);
    EXPECT_EQ(manager.bassBoostValue(), 3.5f);
    EXPECT_EQ(manager.volumeBoostValue(), 150.0f);
    EXPECT_EQ(manager.equalizerBandGains(), (QVector<float>{-3.0f, 2.5f, 0.0f}));
    EXPECT_TRUE(manager.isEqualizerEnabled());
    EXPECT_EQ(manager.repeatMode(), 2);
    EXPECT_EQ(manager.radioUserCountry(), QStringLiteral("DE"));
    EXPECT_FALSE(manager.shouldShowRadioBanner());
    // A negative index is kept as it was stored, with no clamping to zero.
    EXPECT_EQ(manager.integer(Manager::defaultSelectedPresetIndexKey), -1);
}

// A value of the wrong type falls back exactly as if it were absent: a string or a bool is not
// taken as a number, a string is not taken as a bool, and a number is not taken as a string.
TEST_F(DefaultManagerTest, MistypedValuesReadAsTheDefault) {
    m_manager.set(Manager::bassboosterValueKey, QStringLiteral("loud"));
    m_manager.set(Manager::volumeboosterValueKey, true);
    // One non-numeric element rejects the whole band list rather than just dropping that element.
    m_manager.set(Manager::equalizerArrayValueKey,
                  QVariantList{qint64(1), QStringLiteral("2"), qint64(3)});
    m_manager.set(Manager::equalizerEnableDisableKey, QStringLiteral("yes"));
    m_manager.set(Manager::mediaControlRepeateModeKey, QStringLiteral("1"));
    m_manager.set(Manager::radioUserCountryKey, qint64(49));
    m_manager.set(Manager::shouldShowRadioBannerInAppleMusicHomeScreenKey, QStringLiteral("no"));
    EXPECT_EQ(m_manager.bassBoostValue(), 7.0f);
    EXPECT_EQ(m_manager.volumeBoostValue(), 100.0f);
    EXPECT_EQ(m_manager.equalizerBandGains(), std::nullopt);
    EXPECT_FALSE(m_manager.isEqualizerEnabled());
    EXPECT_EQ(m_manager.repeatMode(), 0);
    EXPECT_EQ(m_manager.radioUserCountry(), std::nullopt);
    EXPECT_TRUE(m_manager.shouldShowRadioBanner());

    m_manager.set(Manager::equalizerArrayValueKey, QVariantList{qint64(1), true});
    EXPECT_EQ(m_manager.equalizerBandGains(), std::nullopt);
    // A single number is not treated as a one-band list.
    m_manager.set(Manager::equalizerArrayValueKey, 1.5);
    EXPECT_EQ(m_manager.equalizerBandGains(), std::nullopt);
}

// Only 0, 1 and 2 name a source, and a double equal to 2.0 is still accepted as radio. Any other
// number, or a string, reads as library.
TEST_F(DefaultManagerTest, PlayerSourceReadsOnlyKnownKinds) {
    const std::vector<std::pair<QVariant, PlayerSourceStatus>> cases{
        {qint64(0), PlayerSourceStatus::library},
        {qint64(1), PlayerSourceStatus::file},
        {qint64(2), PlayerSourceStatus::radio},
        {2.0, PlayerSourceStatus::radio},
        {qint64(5), PlayerSourceStatus::library},
        {qint64(-1), PlayerSourceStatus::library},
        {QStringLiteral("2"), PlayerSourceStatus::library},
    };
    for (const auto& [stored, expected] : cases) {
        // Labels a failure with the stored value in its JSON form, so the failing case can be told
        // apart from the others.
        SCOPED_TRACE(UserDefaults::toJson(stored).toStdString());
        m_manager.set(Manager::lastPlayerSourceStatusKey, stored);
        EXPECT_EQ(m_manager.lastPlayerSourceStatus(), expected);
    }
}

} // namespace
} // namespace tonewell
