/*
 * Checks that the settings screen asks before resetting the effects and keeps everything on
 * Cancel. On Confirm, the equalizer and both boosters are turned off, their levels are put back,
 * and that state is stored in the settings file. Finally it checks that the introduction can be
 * shown again.
 */
#include "WindowFixture.h"
#include "platform/audio/dsp/EqualizerUnit.h"
#include "ui/VolumeBoosterView.h"

namespace tonewell {
namespace {

using test::WindowTest;

TEST_F(WindowTest, SettingsResetsTheEffectsAfterAskingAndShowsTheIntroductionAgain) {
    PlayerEffectsController& effects = app->effects();
    effects.equalizer().setEqualizerEnabled(true);
    effects.equalizer().moveBandSlider(2, 9.0f);
    // The engine's band gain is checked only after the release that follows the move.
    effects.equalizer().releaseBandSlider(2);
    effects.bassBooster().setActive(true);
    effects.bassBooster().setLevel(12.0f);
    effects.volumeBooster().setActive(true);
    effects.volumeBooster().setLevel(180.0f);
    ASSERT_FLOAT_EQ(app->audioManager().graph().equalizer().bandGain(2), 9.0f);

    // Tab 4 is set on the window directly; the wait ends once the reset button is visible there.
    window->setProperty("currentTab", 4);
    ASSERT_TRUE(test::waitUntil([&] { return item("resetEffects")->isVisible(); }, 5000));
    // Cancel keeps everything.
    click("resetEffects");
    ASSERT_TRUE(opened("resetEffectsDialog"));
    grab(QStringLiteral("settings-reset-phone"));
    click("resetEffectsCancel");
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return !window->findChild<QObject*>(QStringLiteral("resetEffectsDialog"))
                        ->property("visible")
                        .toBool();
        },
        5000));
    EXPECT_TRUE(effects.bassBooster().isActive());

    click("resetEffects");
    ASSERT_TRUE(opened("resetEffectsDialog"));
    click("resetEffectsConfirm");
    ASSERT_TRUE(test::waitUntil([&] { return !effects.bassBooster().isActive(); }, 5000));
    EXPECT_FALSE(effects.volumeBooster().isActive());
    // After the reset the boosters' last values read 7 and 100, and the engine's band 2 gain reads
    // 0.
    EXPECT_FLOAT_EQ(effects.bassBooster().lastValue(), 7.0f);
    EXPECT_FLOAT_EQ(effects.volumeBooster().lastValue(), 100.0f);
    EXPECT_FALSE(effects.equalizer().isEqualizerEnabled());
    EXPECT_FLOAT_EQ(app->audioManager().graph().equalizer().bandGain(2), 0.0f);
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return !effects.isEqualizerOn() && !effects.isBassBoosterOn() &&
                   !effects.isVolumeBoosterOn();
        },
        5000));
    // Stored for the next start.
    app->userDefaults().synchronize();
    // A second reader of the same file sees only what reached the disk, so synchronize has to run
    // first.
    UserDefaults file(app->paths().defaultsFile());
    DefaultManager stored(file);
    EXPECT_FALSE(stored.flag(DefaultManager::bassboosterActivityKey));
    EXPECT_FALSE(stored.flag(DefaultManager::volumeboosterActivityKey));
    EXPECT_FALSE(stored.isEqualizerEnabled());
    EXPECT_FLOAT_EQ(stored.bassBoostValue(), 7.0f);
    EXPECT_FLOAT_EQ(stored.volumeBoostValue(), 100.0f);

    // Waits for the confirmed dialog to close before the next click.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return !window->findChild<QObject*>(QStringLiteral("resetEffectsDialog"))
                        ->property("visible")
                        .toBool();
        },
        5000));
    click("showIntroduction");
    EXPECT_TRUE(test::waitUntil([&] { return item("introduction")->isVisible(); }, 5000));
    // Showing the introduction again clears the finished flag.
    EXPECT_FALSE(context->introFinished());
}

} // namespace
} // namespace tonewell
