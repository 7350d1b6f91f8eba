/*
 * Drives EqualizerView against a delegate that records what an engine would receive, with a real
 * settings file and store in a temporary directory. Tests arrange the settings and store first and
 * then build the view, because the view reads them when constructed. Each check compares three
 * things: the delegate's gains, what the view shows, and what reached the settings. Together they
 * cover the on/off switch, slider drags, touch mapping, choosing, saving, deleting, swapping and
 * resetting presets, and changes made by another process. PresetNameDialog's name-length rule is
 * checked separately.
 */
#include "ui/EqualizerView.h"

#include "engine/GainText.h"
#include "platform/defaults/UserDefaults.h"
#include "store/DefaultManager.h"
#include "store/LibraryStore.h"
#include "ui/PresetNameDialog.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

/// Keeps what an engine would hold: the seven gains after every report.
class EngineModel : public EqualizerViewDelegate {
public:
    // `band` is 0 to 6, matching the seven-entry `gains`.
    void equalizerBandDidChange(int band, float gain) override { gains[band] = gain; }
    // A whole-list report replaces every band and is counted separately from single-band reports.
    void equalizerValuesDidChange(const QVector<float>& list) override {
        gains = list;
        ++listReports;
    }
    void presetSaveRequested() override { ++saveRequests; }
    void presetRenameRequested(const CustomPreset& preset) override { renamed = preset; }
    void presetDeleteRequested(const CustomPreset&, int position) override { deleted = position; }

    // Every band starts at -99, so a 0 dB check passes only after the view has actually reported.
    QVector<float> gains = QVector<float>(7, -99.0f);
    int listReports = 0;
    int saveRequests = 0;
    std::optional<CustomPreset> renamed;
    // Stays -1 until a delete is requested.
    int deleted = -1;
};

// Lets expected lists be written as brace literals, with float conversion done once.
QVector<float> gains(std::initializer_list<float> values) {
    return QVector<float>(values);
}

class EqualizerViewTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // A new view reads the settings and store as they are now, so tests arrange both before
    // calling this.
    std::unique_ptr<EqualizerView> makeView() {
        return std::make_unique<EqualizerView>(manager, store, engine, builtIns);
    }

    // Empty until the view or a test has stored a gain list.
    std::optional<QVector<float>> storedGains() const { return manager.equalizerBandGains(); }
    qint64 storedIndex() const {
        return manager.integer(DefaultManager::defaultSelectedPresetIndexKey);
    }
    qint64 storedSegment() const {
        return manager.integer(DefaultManager::selectedPresetSegmentIndexKey);
    }
    // Writes the gains as a list of doubles, the form the view reads back.
    void storeGains(const QVector<float>& list) {
        QVariantList values;
        for (float g : list)
            values << double(g);
        manager.set(DefaultManager::equalizerArrayValueKey, values);
    }
    // Every preset added here has the gains 1 through 7.
    void addCustom(const QStringList& titles) {
        for (const QString& title : titles)
            store.addCustomPreset(title, QStringLiteral("1.0|2.0|3.0|4.0|5.0|6.0|7.0"));
    }
    QStringList customTitles() {
        QStringList titles;
        // Titles come back in the store's order; a preset without a title shows as an empty
        // string.
        for (const CustomPreset& p : store.fetchCustomPresets())
            titles << p.title.value_or(QString());
        return titles;
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.plist"))};
    DefaultManager manager{defaults};
    LibraryStore store{dir.filePath(QStringLiteral("store.sqlite")), nullptr};
    EngineModel engine;
    // A short gain text and an entry without one, as a hand-edited file may have.
    QList<BuiltInPreset> builtIns{
        {QStringLiteral("Flat"), QStringLiteral("0.0|0.0|0.0|0.0|0.0|0.0|0.0")},
        {QStringLiteral("Short"), QStringLiteral("3.0|-2.5|1.0")},
        {QStringLiteral("Preset name"), std::nullopt},
        {QStringLiteral("Loud"), QStringLiteral("6.0|4.0|0.0|0.0|0.0|2.0|4.0")}};
};

TEST_F(EqualizerViewTest, FreshInstallIsOffFlatWithBuiltInPresetZeroSelected) {
    auto view = makeView();
    EXPECT_FALSE(view->isEqualizerEnabled());
    // Even while off, the view sends a flat list at construction.
    EXPECT_EQ(engine.gains, QVector<float>(7, 0.0f));
    EXPECT_EQ(view->selectedPresetIndexPath(), (PresetIndexPath{PresetSegment::presets, 0}));
    EXPECT_EQ(view->selectedPresetName(), QStringLiteral("Flat"));
    EXPECT_FALSE(view->isSaveEnabled());
    EXPECT_FALSE(view->isResetEnabled());
    EXPECT_FALSE(storedGains());
    // A built-in preset tap is refused while the equalizer is off.
    EXPECT_FALSE(view->selectPreset(PresetSegment::presets, 3)) << "taps are blocked while off";
}

TEST_F(EqualizerViewTest, TheSwitchSendsFlatGainsWhileOffAndTheStoredOnesWhenOn) {
    storeGains(gains({6, 4, 0, 0, 0, 2, 4}));
    auto view = makeView();
    // The sliders show the stored list while the engine gets flat gains, because the switch is
    // off.
    EXPECT_EQ(view->sliderGains(), gains({6, 4, 0, 0, 0, 2, 4})) << "sliders show the stored list";
    EXPECT_EQ(engine.gains, QVector<float>(7, 0.0f));

    view->setEqualizerEnabled(true);
    EXPECT_TRUE(manager.isEqualizerEnabled());
    EXPECT_EQ(engine.gains, gains({6, 4, 0, 0, 0, 2, 4}));
    EXPECT_TRUE(view->isResetEnabled());

    view->setEqualizerEnabled(false);
    EXPECT_FALSE(manager.isEqualizerEnabled());
    EXPECT_EQ(engine.gains, QVector<float>(7, 0.0f));
    EXPECT_FALSE(view->isResetEnabled());
    EXPECT_FALSE(view->isSaveEnabled());
}

TEST_F(EqualizerViewTest, DraggingSwitchesOnAndTheFirstDragStoresIndexZero) {
    auto view = makeView();
    view->moveBandSlider(2, 3.0f);
    view->moveBandSlider(2, 5.0f);
    EXPECT_TRUE(view->isEqualizerEnabled());
    EXPECT_TRUE(manager.isEqualizerEnabled());
    EXPECT_EQ(engine.gains, gains({0, 0, 5, 0, 0, 0, 0}));
    // Dragging a band deselects any preset, which enables Save.
    EXPECT_EQ(view->selectedPresetIndexPath().index, -1);
    EXPECT_TRUE(view->isSaveEnabled());
    EXPECT_TRUE(view->isResetEnabled());
    EXPECT_FALSE(storedGains()) << "gains are stored when the drag ends";

    // Releasing stores the gains. On this first drag it also stores index 0 and segment 0.
    view->releaseBandSlider(2);
    EXPECT_EQ(storedGains(), gains({0, 0, 5, 0, 0, 0, 0}));
    EXPECT_EQ(storedIndex(), 0);
    EXPECT_EQ(storedSegment(), 0);

    // 99 dB is clamped to the track's top of 24. This second release stores index -1, matching the
    // deselection.
    view->moveBandSlider(6, 99.0f); // past the top of the track
    view->releaseBandSlider(6);
    EXPECT_EQ(storedGains(), gains({0, 0, 5, 0, 0, 0, 24}));
    EXPECT_EQ(storedIndex(), -1);
}

TEST_F(EqualizerViewTest, ASingleMoveWhileOffKeepsItsGainOverTheStoredList) {
    storeGains(gains({6, 4, 0, 0, 0, 2, 4}));
    auto view = makeView();
    view->moveBandSlider(0, -10.0f);
    view->releaseBandSlider(0);
    // Only band 0 takes the dragged value; the other bands come from the stored list, not from the
    // flat gains sent while off.
    EXPECT_EQ(engine.gains, gains({-10, 4, 0, 0, 0, 2, 4}));
    EXPECT_EQ(view->sliderGains(), engine.gains);
    EXPECT_EQ(storedGains(), engine.gains);
}

TEST_F(EqualizerViewTest, AChangeElsewhereWaitsForTheHeldSliderToBeLetGo) {
    auto view = makeView();
    view->setEqualizerEnabled(true);
    // A second UserDefaults on the same file stands for another process. Its writes arrive through
    // `changedElsewhere` on the fixture's `defaults`.
    UserDefaults otherDefaults(dir.filePath(QStringLiteral("defaults.plist")));
    DefaultManager other(otherDefaults);
    QSignalSpy elsewhere(&defaults, &UserDefaults::changedElsewhere);
    const auto storeElsewhere = [&](const QVector<float>& list) {
        QVariantList values;
        for (float g : list)
            values << double(g);
        // The spy is cleared first, so `wait` sees only the signal from this write.
        elsewhere.clear();
        ASSERT_TRUE(other.set(DefaultManager::equalizerArrayValueKey, values));
        ASSERT_TRUE(elsewhere.wait(10000));
    };

    storeElsewhere(gains({6, 4, 0, 0, 0, 2, 4}));
    EXPECT_EQ(view->sliderGains(), gains({6, 4, 0, 0, 0, 2, 4}));
    EXPECT_EQ(engine.gains, gains({6, 4, 0, 0, 0, 2, 4}));

    // Band 3 is held at 5 dB and not released before the outside write.
    view->moveBandSlider(3, 5.0f);
    storeElsewhere(gains({1, 1, 1, 1, 1, 1, 1}));
    // While a slider is held, the outside list is not applied to any band.
    EXPECT_EQ(view->sliderGains(), gains({6, 4, 0, 5, 0, 2, 4})) << "the held slider stays";
    view->releaseBandSlider(3);
    // On release the outside list is applied, with the held band keeping its dragged 5 dB.
    EXPECT_EQ(storedGains(), gains({1, 1, 1, 5, 1, 1, 1}));
    EXPECT_EQ(view->sliderGains(), gains({1, 1, 1, 5, 1, 1, 1}));
    EXPECT_EQ(engine.gains, gains({1, 1, 1, 5, 1, 1, 1}));
}

TEST_F(EqualizerViewTest, TouchPositionMapsToGain) {
    const struct {
        double y, h;
        float gain;
    } cases[] = {{0, 200, 24.0f},   {200, 200, -24.0f}, {100, 200, 0.5f},
                 {50, 200, 12.75f}, {-30, 200, 24.0f},  {400, 200, -24.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(EqualizerView::gainForTouch(c.y, c.h), c.gain) << c.y << "/" << c.h;
}

TEST_F(EqualizerViewTest, ChoosingPresets) {
    manager.set(DefaultManager::equalizerEnableDisableKey, true);
    addCustom({QStringLiteral("Mine")});
    auto view = makeView();
    QSignalSpy addCell(view.get(), &EqualizerView::customPresetListRequested);

    ASSERT_TRUE(view->selectPreset(PresetSegment::presets, 1));
    // The three-value text fills bands 0 to 2, and bands 3 to 6 get 0 dB.
    EXPECT_EQ(engine.gains, gains({3, -2.5f, 1, 0, 0, 0, 0})) << "missing bands are 0 dB";
    EXPECT_EQ(storedGains(), engine.gains);
    EXPECT_EQ(storedIndex(), 1);
    EXPECT_EQ(storedSegment(), 0);
    EXPECT_FALSE(view->isSaveEnabled());

    // The built-in preset with no gain text still selects and sends all zeros.
    ASSERT_TRUE(view->selectPreset(PresetSegment::presets, 2));
    EXPECT_EQ(engine.gains, QVector<float>(7, 0.0f)) << "no gain text applies an empty list";
    EXPECT_EQ(view->selectedPresetName(), QStringLiteral("Preset name"));

    ASSERT_TRUE(view->selectPreset(PresetSegment::customPresets, 0));
    EXPECT_EQ(engine.gains, gains({1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(storedSegment(), 1);
    EXPECT_EQ(view->selectedPresetIndexPath(), (PresetIndexPath{PresetSegment::customPresets, 0}));

    // The add cell after the last custom preset only opens the list.
    ASSERT_TRUE(view->selectPreset(PresetSegment::customPresets, 1));
    EXPECT_EQ(addCell.count(), 1);
    EXPECT_EQ(storedIndex(), 0);
    EXPECT_EQ(engine.gains, gains({1, 2, 3, 4, 5, 6, 7}));

    // Index 4 is past the four built-ins, and custom index 2 is past the add cell, so both taps
    // are refused.
    EXPECT_FALSE(view->selectPreset(PresetSegment::presets, 4));
    EXPECT_FALSE(view->selectPreset(PresetSegment::customPresets, 2));
    EXPECT_EQ(storedIndex(), 0);
}

TEST_F(EqualizerViewTest, SavingStoresTheStoredGainsUnderTheTrimmedName) {
    auto view = makeView();
    // Saving needs a stored gain list, and a fresh install has none.
    EXPECT_FALSE(view->savePreset(QStringLiteral("Early"))) << "no gains were ever stored";
    EXPECT_TRUE(store.fetchCustomPresets().isEmpty());

    addCustom({QStringLiteral("First")});
    // The preset was added to the store after the view was built, so the view's copy has to be
    // reloaded.
    view->reloadCustomPresets();
    view->moveBandSlider(1, -3.5f);
    view->releaseBandSlider(1);
    // Leading and trailing whitespace, including the newline, is trimmed from the title.
    ASSERT_TRUE(view->savePreset(QStringLiteral("  Cut 150 \n")));
    const QList<CustomPreset> presets = store.fetchCustomPresets();
    ASSERT_EQ(presets.size(), 2);
    EXPECT_EQ(presets[1].title, QStringLiteral("Cut 150"));
    // The stored gain text writes each band with one decimal, separated by `|`.
    EXPECT_EQ(presets[1].eqSet, QStringLiteral("0.0|-3.5|0.0|0.0|0.0|0.0|0.0"));
    EXPECT_EQ(view->selectedPresetIndexPath(), (PresetIndexPath{PresetSegment::customPresets, 1}));
    EXPECT_EQ(view->shownSegment(), PresetSegment::customPresets);
    EXPECT_EQ(storedIndex(), 1);
    EXPECT_EQ(storedSegment(), 1);
    // The new preset is selected, so Save turns off again while Reset stays on.
    EXPECT_FALSE(view->isSaveEnabled());
    EXPECT_TRUE(view->isResetEnabled());
}

TEST_F(EqualizerViewTest, DeletingKeepsTheSelectedPresetSelected) {
    manager.set(DefaultManager::equalizerEnableDisableKey, true);
    const struct {
        int deleted;
        int selectedAfter;
        const char* why;
    } cases[] = {{0, 1, "before the selection: the index moves down"},
                 {3, 2, "after it: unchanged"},
                 {2, -1, "the selected one: no preset is selected"}};
    for (const auto& c : cases) {
        // The store is emptied each round, so every case starts with A to D at indexes 0 to 3.
        for (const CustomPreset& p : store.fetchCustomPresets())
            store.deleteCustomPreset(p);
        addCustom(
            {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
        auto view = makeView();
        ASSERT_TRUE(view->selectPreset(PresetSegment::customPresets, 2));
        view->deletePreset(c.deleted);
        EXPECT_EQ(view->selectedPresetIndexPath().index, c.selectedAfter) << c.why;
        // The stored index follows the in-memory one, so a restart reselects the same preset.
        EXPECT_EQ(storedIndex(), c.selectedAfter) << c.why << ": a restart selects the same";
        EXPECT_EQ(view->presetCustomArray().size(), 3);
        if (c.selectedAfter >= 0) {
            EXPECT_EQ(view->selectedPresetName(), QStringLiteral("C")) << c.why;
        }
    }
}

TEST_F(EqualizerViewTest, DeletingACustomPresetLeavesABuiltInSelectionAlone) {
    manager.set(DefaultManager::equalizerEnableDisableKey, true);
    addCustom({QStringLiteral("A"), QStringLiteral("B")});
    auto view = makeView();
    ASSERT_TRUE(view->selectPreset(PresetSegment::presets, 3));
    // Only a custom-segment selection is shifted by a delete; built-in index 3 stays as it was.
    view->deletePreset(0);
    EXPECT_EQ(view->selectedPresetIndexPath(), (PresetIndexPath{PresetSegment::presets, 3}));
    EXPECT_EQ(storedIndex(), 3);
}

TEST_F(EqualizerViewTest, SwappingExchangesTwoPresetsAndTheSelectionFollows) {
    manager.set(DefaultManager::equalizerEnableDisableKey, true);
    addCustom({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
    auto view = makeView();
    ASSERT_TRUE(view->selectPreset(PresetSegment::customPresets, 3));
    ASSERT_TRUE(view->swapPresets(0, 3));
    EXPECT_EQ(customTitles(), (QStringList{QStringLiteral("D"), QStringLiteral("B"),
                                           QStringLiteral("C"), QStringLiteral("A")}));
    EXPECT_EQ(view->selectedPresetName(), QStringLiteral("D"));
    // The selected preset moved from index 3 to 0, and both the view and the stored index follow
    // it.
    EXPECT_EQ(view->selectedPresetIndexPath().index, 0);
    EXPECT_EQ(storedIndex(), 0);
    // Swapping a preset with itself, or with index 4 past the last one, is refused.
    EXPECT_FALSE(view->swapPresets(1, 1));
    EXPECT_FALSE(view->swapPresets(1, 4));
}

TEST_F(EqualizerViewTest, ResetGoesBackToFlatAndBuiltInPresetZero) {
    manager.set(DefaultManager::equalizerEnableDisableKey, true);
    addCustom({QStringLiteral("A")});
    auto view = makeView();
    ASSERT_TRUE(view->selectPreset(PresetSegment::customPresets, 0));
    view->reset();
    EXPECT_EQ(engine.gains, QVector<float>(7, 0.0f));
    EXPECT_EQ(storedGains(), QVector<float>(7, 0.0f));
    EXPECT_EQ(view->selectedPresetIndexPath(), (PresetIndexPath{PresetSegment::presets, 0}));
    EXPECT_EQ(view->shownSegment(), PresetSegment::presets);
    EXPECT_EQ(storedIndex(), 0);
    EXPECT_EQ(storedSegment(), 0);
    // Reset leaves the flat list at built-in preset 0, so there is nothing left to reset.
    EXPECT_FALSE(view->isResetEnabled());
}

TEST(PresetNameDialogTest, NamesOfOneToTwelveCharactersAfterTrimming) {
    // Both strings are made of characters that each take several code units. Accepting 12 repeats
    // and refusing 13 shows the limit counts what a reader sees as one character.
    const QString thumbsUp =
        QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"); // with a skin tone
    const QString family = QString::fromUtf8(
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    const struct {
        QString text;
        bool accepted;
    } cases[] = {
        {QString(), false},
        {QStringLiteral(" \t\n "), false},
        {QStringLiteral("Twelve chars"), true},
        {QStringLiteral("Thirteen char"), false},
        {QStringLiteral("   Twelve chars \n"), true},
        {thumbsUp.repeated(12), true},
        {thumbsUp.repeated(13), false},
        {family.repeated(12), true},
        {QString::fromUtf8("Cafe\xCC\x81 Cre\xCC\x80me"), true}, // combining accents count once
    };
    // Each case uses a new save dialog, so no text carries over from the previous case.
    for (const auto& c : cases) {
        PresetNameDialog dialog(PresetNameDialog::Kind::save);
        dialog.setText(c.text);
        EXPECT_EQ(dialog.isConfirmEnabled(), c.accepted) << c.text.toStdString();
    }

    PresetNameDialog rename(PresetNameDialog::Kind::rename, QStringLiteral("Rock"));
    EXPECT_EQ(rename.text(), QStringLiteral("Rock")) << "prefilled with the current title";
    // A rename counts as unchanged when the trimmed text equals the current title, " Rock "
    // included.
    EXPECT_FALSE(rename.isConfirmEnabled()) << "an unchanged name cannot be saved";
    rename.setText(QStringLiteral(" Rock "));
    EXPECT_FALSE(rename.isConfirmEnabled());
    rename.setText(QStringLiteral("Rock 2"));
    EXPECT_TRUE(rename.isConfirmEnabled());
    EXPECT_EQ(rename.title(), QStringLiteral("Rename Presets"));
    EXPECT_EQ(rename.confirmButton(), QStringLiteral("Update"));
}

// Checks that the view picks up presets written through a separate store connection without being
// told to reload.
TEST_F(EqualizerViewTest, PresetsSavedByAnotherProcessJoinTheList) {
    addCustom({QStringLiteral("Mine")});
    const auto view = makeView();
    QSignalSpy changed(view.get(), &EqualizerView::changed);
    {
        // Another connection to the file, as another process has.
        LibraryStore other(dir.filePath(QStringLiteral("store.sqlite")), nullptr);
        other.addCustomPreset(QStringLiteral("Theirs"), QStringLiteral("1|2|3|4|5|6|7"));
    }
    const auto titles = [&] {
        QStringList list;
        for (const CustomPreset& p : view->presetCustomArray())
            list << p.title.value_or(QString());
        return list;
    };
    // Each `changed` signal triggers a recount. The loop ends once both presets show, or when a 10
    // s wait passes with no signal.
    while (titles().size() < 2 && changed.wait(10000)) {
    }
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Mine"), QStringLiteral("Theirs")}));
}

} // namespace
} // namespace tonewell
