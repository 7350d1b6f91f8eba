/*
 * Tests PlayerEffectsController and its panels (bass booster, volume booster and equalizer
 * presets) against a real AudioManager. The checks cover the gains and volume it sets on the
 * engine's graph, what it stores through DefaultManager and when, and how it follows settings
 * written by another DefaultManager on the same plist file. Preset dialogs and panel guards run
 * without an engine. The last test records a real playback to a WAV file and measures how fast an
 * equalizer drag takes effect and whether it makes a jump.
 */
#include "ui/PlayerEffectsController.h"

#include "engine/AudioManager.h"
#include "engine/EffectBands.h"
#include "engine/EngineListeners.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/output/AudioOutput.h"
#include "platform/defaults/UserDefaults.h"
#include "store/DefaultManager.h"
#include "store/LibraryStore.h"
#include "support/TestAudio.h"
#include "ui/PresetNameDialog.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <cmath>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

using test::waitUntil;

class PlayerEffectsControllerTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The output is chosen by name: "null" by default, or "wav:<path>" to record. A failed output
    // is reported through `error`, while `notice` is ignored.
    std::unique_ptr<AudioManager> makeEngine(const std::string& output = "null") {
        std::string notice, error;
        auto device = createAudioOutput(output, &notice, &error);
        EXPECT_TRUE(device) << error;
        return std::make_unique<AudioManager>(EffectBands::numberOfEqualizerBands,
                                              std::move(device), manager, listeners);
    }

    // Reads the gain actually set on the engine's equalizer node, not what the controller stored.
    static float bandGain(AudioManager& engine, int band) {
        return engine.graph().equalizer().bandGain(band);
    }

    QTemporaryDir dir;
    EngineListeners listeners;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.plist"))};
    DefaultManager manager{defaults};
    // This store has no DirectoryManager; presets need only the database.
    LibraryStore store{dir.filePath(QStringLiteral("store.sqlite")), nullptr};
};

TEST_F(PlayerEffectsControllerTest, AFreshInstallLeavesTheEngineFlatAtNormalVolume) {
    auto engine = makeEngine();
    PlayerEffectsController effects(engine.get(), manager, store);
    QSignalSpy indicators(&effects, &PlayerEffectsController::indicatorsChanged);
    // A fresh install leaves bands 0 to 11 at 0 dB.
    for (int band = 0; band < 12; ++band)
        EXPECT_EQ(bandGain(*engine, band), 0.0f) << band;
    EXPECT_FLOAT_EQ(engine->volume(), 1.0f);
    EXPECT_FALSE(effects.bassBooster().isBassBoosterActive());
    // The boosters start off, but with defaults ready for when they are turned on: 7 dB of bass
    // and a volume of 100, which is engine volume 1.0.
    EXPECT_FLOAT_EQ(effects.bassBooster().bassBoosterLastValue(), 7.0f);
    EXPECT_FALSE(effects.volumeBooster().isVolumeBoosterActive());
    EXPECT_FLOAT_EQ(effects.volumeBooster().volumeBoosterLastValue(), 100.0f);
    EXPECT_EQ(effects.indicators(), EffectIndicators{});
    // The list must hold at least 16 shipped presets.
    EXPECT_GE(effects.equalizer().presetDefaultArray().size(), 16) << "the shipped presets";

    // The buttons refresh on the next turn of the event loop.
    effects.bassBooster().togglePower();
    // The indicator signal comes on a later turn of the event loop, so the test waits up to 1000
    // ms for it.
    ASSERT_TRUE(waitUntil([&] { return !indicators.isEmpty(); }, 1000));
    EXPECT_TRUE(indicators.last()[0].value<EffectIndicators>().bassBooster);
}

TEST_F(PlayerEffectsControllerTest, BassOffSendsZeroDecibelsAndKeepsTheLevel) {
    auto engine = makeEngine();
    PlayerEffectsController effects(engine.get(), manager, store);
    BassBoosterView& bass = effects.bassBooster();
    EXPECT_FALSE(bass.sliderChanged(10.0f)) << "the slider is disabled while off";

    // Turning the booster on stores the flag and applies the stored 7 dB default to the bass
    // bands.
    bass.togglePower();
    EXPECT_TRUE(manager.flag(DefaultManager::bassboosterActivityKey));
    EXPECT_FLOAT_EQ(bandGain(*engine, 9), 7.0f);
    ASSERT_TRUE(bass.sliderChanged(10.0f));
    EXPECT_FLOAT_EQ(manager.bassBoostValue(), 10.0f) << "stored at every change";
    // Bands 7 to 11 carry the bass boost.
    for (int band = 7; band < 12; ++band)
        EXPECT_FLOAT_EQ(bandGain(*engine, band), 10.0f) << band;
    EXPECT_EQ(bandGain(*engine, 3), 0.0f) << "the equalizer bands are not touched";

    // Off sends 0 dB but keeps 10 stored, so turning it on again restores 10 dB.
    bass.togglePower();
    EXPECT_EQ(bandGain(*engine, 9), 0.0f);
    EXPECT_FLOAT_EQ(manager.bassBoostValue(), 10.0f);
    bass.togglePower();
    EXPECT_FLOAT_EQ(bandGain(*engine, 9), 10.0f);
}

TEST_F(PlayerEffectsControllerTest, PanelsAndTheEngineFollowSettingsChangedElsewhere) {
    auto engine = makeEngine();
    PlayerEffectsController effects(engine.get(), manager, store);
    QSignalSpy indicators(&effects, &PlayerEffectsController::indicatorsChanged);
    // Another process's store on the same file.
    UserDefaults otherDefaults(dir.filePath(QStringLiteral("defaults.plist")));
    DefaultManager other(otherDefaults);

    ASSERT_TRUE(other.set(DefaultManager::bassboosterActivityKey, true));
    ASSERT_TRUE(other.set(DefaultManager::bassboosterValueKey, 10.0));
    ASSERT_TRUE(other.set(DefaultManager::volumeboosterActivityKey, true));
    ASSERT_TRUE(other.set(DefaultManager::volumeboosterValueKey, 250.0));
    // Seven equalizer values with 6 dB in the fourth place; this ends up as 6 dB on engine band 3.
    ASSERT_TRUE(other.set(DefaultManager::equalizerArrayValueKey,
                          QVariantList{0.0, 0.0, 0.0, 6.0, 0.0, 0.0, 0.0}));
    ASSERT_TRUE(other.set(DefaultManager::equalizerEnableDisableKey, true));
    ASSERT_TRUE(waitUntil(
        [&] {
            return effects.equalizer().isEqualizerEnabled() &&
                   effects.volumeBooster().volumeBoosterLastValue() == 250.0f &&
                   effects.bassBooster().bassBoosterLastValue() == 10.0f;
        },
        10000));
    EXPECT_TRUE(effects.bassBooster().isBassBoosterActive());
    for (int band = 7; band < 12; ++band)
        EXPECT_FLOAT_EQ(bandGain(*engine, band), 10.0f) << band;
    // A volume boost of 250 becomes engine volume 2.5, that is the value divided by 100.
    EXPECT_FLOAT_EQ(engine->volume(), 2.5f);
    EXPECT_FLOAT_EQ(bandGain(*engine, 3), 6.0f);
    ASSERT_TRUE(waitUntil([&] { return indicators.size() > 0; }, 1000));
    // All three indicators are on, matching the bass, volume and equalizer settings above.
    EXPECT_EQ(indicators.last()[0].value<EffectIndicators>(), (EffectIndicators{true, true, true}));

    ASSERT_TRUE(other.set(DefaultManager::bassboosterActivityKey, false));
    ASSERT_TRUE(waitUntil([&] { return !effects.bassBooster().isBassBoosterActive(); }, 10000));
    EXPECT_EQ(bandGain(*engine, 9), 0.0f);
}

TEST_F(PlayerEffectsControllerTest, ANegativeStoredBassLevelIsAppliedAsZeroDecibels) {
    // Both values are stored before the engine and controller exist, so they are applied when the
    // controller is built.
    manager.set(DefaultManager::bassboosterActivityKey, true);
    manager.set(DefaultManager::bassboosterValueKey, -3.0);
    auto engine = makeEngine();
    PlayerEffectsController effects(engine.get(), manager, store);
    for (int band = 7; band < 12; ++band)
        EXPECT_EQ(bandGain(*engine, band), 0.0f) << band;
}

TEST_F(PlayerEffectsControllerTest, VolumeBoosterSetsTheNodeVolumeAndStoresOnRelease) {
    const struct {
        float level;
        const char* text;
        int icon;
    } cases[] = {{100.0f, "0%", 0},   {100.5f, "0%", 1},   {166.6f, "66%", 1}, {166.7f, "66%", 2},
                 {233.3f, "133%", 2}, {233.4f, "133%", 3}, {300.0f, "200%", 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(VolumeBoosterView::percentageText(c.level), QLatin1String(c.text)) << c.level;
        EXPECT_EQ(VolumeBoosterView::iconLevel(c.level), c.icon) << c.level;
    }

    auto engine = makeEngine();
    PlayerEffectsController effects(engine.get(), manager, store);
    VolumeBoosterView& volume = effects.volumeBooster();
    // Turns the booster on before the slider moves, so sliderChanged is accepted.
    volume.toggleSwitch();
    ASSERT_TRUE(volume.sliderChanged(250.0f));
    // The engine follows the drag at once, while the stored value waits for the release.
    EXPECT_FLOAT_EQ(engine->volume(), 2.5f);
    EXPECT_FLOAT_EQ(manager.volumeBoostValue(), 100.0f) << "stored only on release";
    volume.sliderReleased();
    EXPECT_FLOAT_EQ(manager.volumeBoostValue(), 250.0f);
    // Off returns the engine to 1.0 and clears the stored flag.
    volume.toggleSwitch();
    EXPECT_FLOAT_EQ(engine->volume(), 1.0f);
    EXPECT_FALSE(manager.flag(DefaultManager::volumeboosterActivityKey));
}

TEST_F(PlayerEffectsControllerTest, PresetDialogs) {
    manager.set(DefaultManager::equalizerEnableDisableKey, true);
    // Presets are stored as seven gains separated by "|".
    store.addCustomPreset(QStringLiteral("Rock"), QStringLiteral("1.0|1.0|1.0|1.0|1.0|1.0|1.0"));
    store.addCustomPreset(QStringLiteral("Jazz"), QStringLiteral("2.0|2.0|2.0|2.0|2.0|2.0|2.0"));
    // No engine: the dialogs and preset lists work on the store alone.
    PlayerEffectsController effects(nullptr, manager, store);
    EqualizerView& view = effects.equalizer();

    // A rename stores the text as typed; a cancelled one does not keep its name refused.
    ASSERT_TRUE(view.requestRename(0));
    ASSERT_NE(effects.nameDialog(), nullptr);
    // The rename dialog remembers which preset it renames.
    EXPECT_EQ(effects.tempPresetNameToRename(), QStringLiteral("Rock"));
    effects.cancelNameDialog();
    view.requestSave();
    effects.nameDialog()->setText(QStringLiteral("Rock"));
    EXPECT_TRUE(effects.nameDialog()->isConfirmEnabled());
    effects.cancelNameDialog();

    ASSERT_TRUE(view.requestRename(0));
    // Leading and trailing spaces are kept in the stored title.
    effects.nameDialog()->setText(QStringLiteral(" Hard Rock "));
    ASSERT_TRUE(effects.confirmNameDialog());
    EXPECT_EQ(store.fetchCustomPresets()[0].title, QStringLiteral(" Hard Rock "));
    EXPECT_EQ(view.presetCustomArray()[0].title, QStringLiteral(" Hard Rock "));
    // Confirming closes the dialog and forgets the preset being renamed.
    EXPECT_EQ(effects.nameDialog(), nullptr);
    EXPECT_TRUE(effects.tempPresetNameToRename().isEmpty());

    // A refused name stores nothing and keeps the dialog up.
    view.requestSave();
    // This name is refused, so confirm returns false and the dialog stays open.
    effects.nameDialog()->setText(QStringLiteral("Far too long a name"));
    EXPECT_FALSE(effects.confirmNameDialog());
    EXPECT_NE(effects.nameDialog(), nullptr);
    EXPECT_EQ(store.fetchCustomPresets().size(), 2);
    effects.cancelNameDialog();

    QSignalSpy alert(&effects, &PlayerEffectsController::deleteAlertShown);
    ASSERT_TRUE(view.requestDelete(1));
    ASSERT_EQ(alert.count(), 1);
    // The alert's second argument is the row of the preset to delete.
    EXPECT_EQ(alert[0][1].toInt(), 1);
    effects.cancelDeleteAlert();
    // Cancelling the alert deletes nothing.
    EXPECT_EQ(store.fetchCustomPresets().size(), 2);
    view.requestDelete(1);
    effects.confirmDeleteAlert();
    ASSERT_EQ(store.fetchCustomPresets().size(), 1);
    // Confirming removes row 1 from both the store and the view's list.
    EXPECT_EQ(view.presetCustomArray().size(), 1);
}

TEST_F(PlayerEffectsControllerTest, ThePlayerPageGuardsThePanels) {
    PlayerEffectsController effects(nullptr, manager, store);
    // The guard decides per panel, and openPanel returns its answer.
    effects.setPanelGuard([](EffectPanel panel) { return panel == EffectPanel::visualizer; });
    EXPECT_FALSE(effects.openPanel(EffectPanel::equalizer));
    EXPECT_TRUE(effects.openPanel(EffectPanel::visualizer));
}

// A drag reaches the sound that is playing within a block, without a jump in the waveform.
TEST_F(PlayerEffectsControllerTest, ADragChangesThePlayingAudioWithoutAClick) {
    const AudioFormat format{48000, 2};
    const QString input = dir.filePath(QStringLiteral("tone.wav"));
    const double amplitude = 0.05;
    // A 1 kHz sine at 0.05 for 1.5 s at 48 kHz stereo: 12 dB of gain on it still stays well below
    // full scale.
    test::writeWav(input, format, test::sine(format, 1.5, 1000, amplitude));
    const QString recording = dir.filePath(QStringLiteral("out.wav"));

    auto engine = makeEngine("wav:" + recording.toStdString());
    PlayerEffectsController effects(engine.get(), manager, store);
    engine->loadAndPlay(QUrl::fromLocalFile(input));
    ASSERT_TRUE(engine->isPlaying());
    // Half a second played before the drag, a quarter after it: room to settle either side.
    ASSERT_TRUE(waitUntil([&] { return engine->livePosition() >= 24000; }, 10000));
    // Moves band 3 to 12 dB and releases it, the way a drag ends.
    effects.equalizer().moveBandSlider(3, 12.0f);
    effects.equalizer().releaseBandSlider(3);
    const int64_t dragAt = engine->livePosition();
    ASSERT_TRUE(waitUntil([&] { return engine->livePosition() >= dragAt + 12000; }, 10000));
    // Destroying the engine closes the recording so it can be read back.
    engine.reset(); // completes the recording

    AudioFormat recorded;
    // Takes channel 0 of the interleaved stereo samples.
    const std::vector<float> left = test::channel(test::readAll(recording, &recorded), 2, 0);
    ASSERT_EQ(recorded.sampleRate, 48000);
    // More than 36000 frames means at least the 0.75 s the test waited for.
    ASSERT_GT(left.size(), 36000u);

    // Envelope in 256-frame windows: the level before, the level after, and how long it took.
    const size_t window = 256;
    std::vector<double> level;
    for (size_t i = 0; i + window <= left.size(); i += window)
        level.push_back(test::rms(left.data() + i, window) * std::sqrt(2.0));
    const auto firstAbove = [&](double threshold, size_t from) {
        for (size_t i = from; i < level.size(); ++i)
            if (level[i] > threshold)
                return i;
        return level.size();
    };
    // The first window at 90% of the amplitude marks where the tone has settled. Forty windows
    // later (10240 frames) is still well before the drag at 24000 frames.
    const size_t settledBefore = firstAbove(amplitude * 0.9, 0);
    ASSERT_LT(settledBefore, level.size());
    EXPECT_NEAR(test::toDb(level[settledBefore + 40] / amplitude), 0.0, 0.2)
        << "unchanged before the command";
    // 1.12 times the amplitude, about +1 dB, marks the start of the rise. 3.8 times, about +11.6
    // dB, marks the boost as arrived, close to the ×3.98 of 12 dB.
    const size_t rising = firstAbove(amplitude * 1.12, settledBefore);
    const size_t boosted = firstAbove(amplitude * 3.8, rising);
    ASSERT_LT(boosted, level.size()) << "the boost never arrived";
    // For example, 8 windows between rising and boosted would be 8 × 256 = 2048 frames, the most
    // allowed.
    EXPECT_LE((boosted - rising) * window, 2048u) << "the change settles within a block";
    EXPECT_NEAR(test::toDb(level[boosted + 4] / amplitude), 12.0, 0.3);

    // A 1 kHz sine at 0.2 moves at most 2π·1000/48000·0.2 ≈ 0.026 per sample; a click jumps.
    double largestStep = 0;
    // The scan runs from the settled tone through 4096 samples past the boosted window, covering
    // the whole change.
    for (size_t i = settledBefore * window + 1; i < boosted * window + 4096; ++i)
        largestStep = std::max(largestStep, double(std::abs(left[i] - left[i - 1])));
    EXPECT_LT(largestStep, 0.03);
}

} // namespace
} // namespace tonewell
