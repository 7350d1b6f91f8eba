// The effect panels as a QML page sees them: properties and invokables read and called through
// the meta-object, list models through their role names, and the settings a drag writes.

#include "platform/defaults/UserDefaults.h"
#include "store/DefaultManager.h"
#include "store/LibraryStore.h"
#include "support/FakeEngine.h"
#include "ui/PlayerEffectsController.h"
#include "ui/PresetListModel.h"
#include "ui/PresetNameDialog.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

// Each test gets a new temporary directory holding both the settings file and the store. The
// members are built in declaration order, so `dir` must stay above `defaults` and `store`, which
// read paths from it, and `defaults` must stay above `manager`, which is built on it.
class EffectPanelBindingTest : public testing::Test {
protected:
    // Stops the test before any body runs if the temporary directory could not be made, since
    // every path in the fixture comes from it.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The settings file that both the fixture's `defaults` and every `reread()` open.
    QString settingsPath() const { return dir.filePath(QStringLiteral("defaults.plist")); }
    /// What a fresh process would read from the settings file.
    DefaultManager reread() {
        // The second UserDefaults is kept in a member so it outlives the DefaultManager built on
        // it and returned. Each call replaces it, which destroys the one made by the previous
        // call.
        m_reread = std::make_unique<UserDefaults>(settingsPath());
        return DefaultManager(*m_reread);
    }

    // Reads a QObject-pointer property through the meta-object, as a QML binding would. The result
    // is null when the property is absent or holds no object, which is why each test asserts it
    // before use.
    template <typename T> static T* object(QObject* owner, const char* name) {
        return owner->property(name).value<T*>();
    }

    // Maps a role name to its number the way QML delegates do. An unknown name becomes -1 rather
    // than `key()`'s default of 0, so a missing role cannot silently read Qt::DisplayRole.
    static QVariant role(const QAbstractItemModel& model, int row, const QByteArray& name) {
        return model.data(model.index(row, 0), model.roleNames().key(name, -1));
    }

    QTemporaryDir dir;
    test::FakeEngine engine;
    UserDefaults defaults{settingsPath()};
    DefaultManager manager{defaults};
    LibraryStore store{dir.filePath(QStringLiteral("store.sqlite")), nullptr};

private:
    std::unique_ptr<UserDefaults> m_reread;
};

TEST_F(EffectPanelBindingTest, ADragReachesTheEngineAtEveryMoveAndTheFileOnRelease) {
    defaults.setWriteInterval(std::chrono::milliseconds(250));
    PlayerEffectsController effects(&engine, manager, store);
    auto* bass = object<BassBoosterView>(&effects, "bassBooster");
    auto* equalizer = object<EqualizerView>(&effects, "equalizer");
    ASSERT_NE(bass, nullptr);
    ASSERT_NE(equalizer, nullptr);
    // `setProperty` returns true only for a declared, writable property. Switching the booster on
    // is required because level writes are ignored while it is off (see the third test).
    ASSERT_TRUE(bass->setProperty("active", true));
    // Flushes anything pending, so `writes` counts only what the drag and its release cause.
    ASSERT_TRUE(defaults.synchronize());
    const int writes = defaults.fileWriteCount();

    // No event loop turns during the moves, so no interval passes: only the releases write.
    for (int i = 1; i <= 200; ++i) {
        // Steps run from 0.07 (i = 1) to exactly 14.0 (i = 200).
        const float level = 14.0f * float(i) / 200.0f;
        ASSERT_TRUE(bass->setProperty("level", level));
        ASSERT_FLOAT_EQ(engine.bass, level) << i;
    }
    EXPECT_EQ(defaults.fileWriteCount(), writes);
    // Rereads the file from a separate UserDefaults. It still shows 7.0 because none of the 200
    // moves was flushed.
    EXPECT_FLOAT_EQ(reread().bassBoostValue(), 7.0f) << "the file still holds the level before";
    // The release flushes once, and only once, no matter how many moves came before it.
    QMetaObject::invokeMethod(bass, "sliderReleased");
    EXPECT_EQ(defaults.fileWriteCount(), writes + 1);
    EXPECT_FLOAT_EQ(reread().bassBoostValue(), 14.0f);

    for (int i = 1; i <= 200; ++i) {
        // Gains run from -23.76 (i = 1) to 24.0 (i = 200), covering the full ±24 dB track.
        const float gain = -24.0f + 48.0f * float(i) / 200.0f;
        QMetaObject::invokeMethod(equalizer, "moveBandSlider", Q_ARG(int, 2), Q_ARG(float, gain));
        ASSERT_FLOAT_EQ(engine.gains[2], gain) << i;
    }
    // The panel's `gains` list already shows the last move before the release stores anything.
    EXPECT_EQ(equalizer->property("gains").toList().value(2).toFloat(), 24.0f);
    QMetaObject::invokeMethod(equalizer, "releaseBandSlider", Q_ARG(int, 2));
    EXPECT_EQ(defaults.fileWriteCount(), writes + 2);
    const DefaultManager fresh = reread();
    // The equalizer was never switched on here; the drag itself turned it on and stored that.
    EXPECT_TRUE(fresh.isEqualizerEnabled());
    EXPECT_EQ(fresh.equalizerBandGains(), (QVector<float>{0, 0, 24, 0, 0, 0, 0}));
}

TEST_F(EffectPanelBindingTest, ThePresetListsFollowTheSelectionAndTheCustomPresets) {
    // Preset taps are refused while the equalizer is off, so it is enabled before the controller
    // reads the settings.
    manager.set(DefaultManager::equalizerEnableDisableKey, true);
    PlayerEffectsController effects(&engine, manager, store);
    auto* equalizer = object<EqualizerView>(&effects, "equalizer");
    auto* presets = object<PresetListModel>(equalizer, "presets");
    auto* custom = object<PresetListModel>(equalizer, "customPresets");
    ASSERT_NE(presets, nullptr);
    ASSERT_NE(custom, nullptr);
    const QList<BuiltInPreset>& builtIn = equalizer->presetDefaultArray();
    // Row 3 is used below, so at least four built-in presets are needed.
    ASSERT_GE(builtIn.size(), 4);
    ASSERT_EQ(presets->rowCount(), builtIn.size());
    EXPECT_EQ(role(*presets, 3, "name").toString(), builtIn[3].name);
    // The `gains` role exposes the raw gain text, with an empty string for a preset that has none.
    EXPECT_EQ(role(*presets, 3, "gains").toString(), builtIn[3].eqSet.value_or(QString()));
    EXPECT_TRUE(role(*presets, 0, "selected").toBool()) << "a fresh install selects preset 0";
    EXPECT_EQ(custom->rowCount(), 0);

    // A tap moves the mark: two rows change, the list stays.
    QSignalSpy rowsChanged(presets, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(presets, &QAbstractItemModel::modelReset);
    bool tapped = false;
    // Arguments are segment 0 (built-in presets) and row 3. The bool result reports whether the
    // tap was accepted.
    QMetaObject::invokeMethod(equalizer, "selectPresetAt", Q_RETURN_ARG(bool, tapped),
                              Q_ARG(int, 0), Q_ARG(int, 3));
    ASSERT_TRUE(tapped);
    EXPECT_EQ(reset.count(), 0);
    // Moving the selection mark emits one `dataChanged` for the old row and then one for the new
    // row, rather than a reset that would rebuild the whole QML list.
    ASSERT_EQ(rowsChanged.count(), 2);
    EXPECT_EQ(rowsChanged[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(rowsChanged[1][0].toModelIndex().row(), 3);
    EXPECT_FALSE(role(*presets, 0, "selected").toBool());
    EXPECT_TRUE(role(*presets, 3, "selected").toBool());
    EXPECT_EQ(equalizer->property("selectedPresetName").toString(), builtIn[3].name);

    // Save through the dialog as a page answers it: the new row is the selected one.
    QSignalSpy dialogChanged(&effects, &PlayerEffectsController::nameDialogChanged);
    QMetaObject::invokeMethod(equalizer, "requestSave");
    // The dialog exists only between a request and its confirm or cancel, so it is fetched again
    // after each request.
    auto* dialog = object<PresetNameDialog>(&effects, "nameDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Save Presets"));
    EXPECT_EQ(dialog->property("confirmButton").toString(), QStringLiteral("Save"));
    EXPECT_EQ(dialog->property("cancelButton").toString(), QStringLiteral("Cancel"));
    // An empty name cannot be confirmed. Typing one enables the confirm button.
    EXPECT_FALSE(dialog->property("confirmEnabled").toBool());
    ASSERT_TRUE(dialog->setProperty("text", QStringLiteral("Mine")));
    EXPECT_TRUE(dialog->property("confirmEnabled").toBool());
    bool confirmed = false;
    QMetaObject::invokeMethod(&effects, "confirmNameDialog", Q_RETURN_ARG(bool, confirmed));
    EXPECT_TRUE(confirmed);
    // Confirming clears `nameDialog`, so a page binding to it sees null. That accounts for the
    // second `nameDialogChanged`.
    EXPECT_EQ(object<PresetNameDialog>(&effects, "nameDialog"), nullptr);
    EXPECT_EQ(dialogChanged.count(), 2) << "opened and closed";
    ASSERT_EQ(custom->rowCount(), 1);
    EXPECT_EQ(role(*custom, 0, "name").toString(), QStringLiteral("Mine"));
    EXPECT_TRUE(role(*custom, 0, "selected").toBool());
    EXPECT_FALSE(role(*presets, 3, "selected").toBool());
    // Segment 1 is the custom preset list, which the save switched to.
    EXPECT_EQ(equalizer->property("segment").toInt(), 1);

    // Rename and delete from the row.
    QMetaObject::invokeMethod(equalizer, "requestRename", Q_ARG(int, 0));
    // The rename dialog comes prefilled with the current title. Confirm stays disabled until the
    // text differs, which "Ours" does.
    dialog = object<PresetNameDialog>(&effects, "nameDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->property("kind").value<PresetNameDialog::Kind>(),
              PresetNameDialog::Kind::rename);
    EXPECT_EQ(dialog->property("text").toString(), QStringLiteral("Mine"));
    dialog->setProperty("text", QStringLiteral("Ours"));
    QMetaObject::invokeMethod(&effects, "confirmNameDialog", Q_RETURN_ARG(bool, confirmed));
    EXPECT_EQ(role(*custom, 0, "name").toString(), QStringLiteral("Ours"));

    QSignalSpy alertChanged(&effects, &PlayerEffectsController::deleteAlertChanged);
    // Deleting only opens an alert naming the preset. Nothing is removed until
    // `confirmDeleteAlert`.
    QMetaObject::invokeMethod(equalizer, "requestDelete", Q_ARG(int, 0));
    EXPECT_TRUE(effects.property("deleteAlertOpen").toBool());
    EXPECT_EQ(effects.property("deleteAlertPresetName").toString(), QStringLiteral("Ours"));
    EXPECT_EQ(effects.property("deleteAlertMessage").toString(),
              PlayerEffectsController::deleteAlertMessage);
    QMetaObject::invokeMethod(&effects, "confirmDeleteAlert");
    EXPECT_FALSE(effects.property("deleteAlertOpen").toBool());
    EXPECT_EQ(alertChanged.count(), 2);
    EXPECT_EQ(custom->rowCount(), 0);
    // The deleted preset was the selected one, so nothing is selected afterwards.
    EXPECT_EQ(equalizer->property("selectedIndex").toInt(), -1);
}

TEST_F(EffectPanelBindingTest, TheIndicatorsAndBoosterTextsAreProperties) {
    PlayerEffectsController effects(&engine, manager, store);
    auto* volume = object<VolumeBoosterView>(&effects, "volumeBooster");
    ASSERT_NE(volume, nullptr);
    // Indicator changes are delivered on a later turn of the event loop, hence the spy and `wait`
    // below.
    QSignalSpy indicators(&effects, &PlayerEffectsController::indicatorsChanged);
    EXPECT_FALSE(effects.property("volumeBoosterOn").toBool());

    ASSERT_TRUE(volume->setProperty("active", true));
    // A level of 200 shows up three ways: an engine gain of 2.0, the text "100%" and icon level 2.
    ASSERT_TRUE(volume->setProperty("level", 200.0f));
    EXPECT_FLOAT_EQ(engine.volume, 2.0f);
    EXPECT_EQ(volume->property("percentageText").toString(), QStringLiteral("100%"));
    EXPECT_EQ(volume->property("iconLevel").toInt(), 2);
    // Waits up to 10 s for the queued indicator refresh before reading `volumeBoosterOn`.
    ASSERT_TRUE(indicators.wait(10000));
    EXPECT_TRUE(effects.property("volumeBoosterOn").toBool());
    EXPECT_FALSE(effects.property("equalizerOn").toBool());

    // The slider is disabled while the switch is off: a write changes nothing.
    ASSERT_TRUE(volume->setProperty("active", false));
    // Its result is left unchecked; only the level and engine values that follow matter.
    volume->setProperty("level", 120.0f);
    EXPECT_FLOAT_EQ(volume->property("level").toFloat(), 200.0f);
    // Switching off sends 1.0 to the engine while the panel keeps showing the last level, 200.
    EXPECT_FLOAT_EQ(engine.volume, 1.0f);
}

} // namespace
} // namespace tonewell
