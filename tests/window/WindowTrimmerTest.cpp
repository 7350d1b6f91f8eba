#include "ui/TrimmerScreen.h"
#include "window/WindowFixture.h"

#include <QSignalSpy>

namespace tonewell {
namespace {

using test::WindowTest;

/// The trimmer's page in the window and the screen it shows.
class WindowTrimmerTest : public WindowTest {
protected:
    void SetUp() override {
        // The preview plays to no device.
        qputenv("TONEWELL_AUDIO_OUTPUT", "null");
        WindowTest::SetUp();
    }
    void TearDown() override {
        WindowTest::TearDown();
        qunsetenv("TONEWELL_AUDIO_OUTPUT");
    }

    TrimmerScreen* screen() {
        return qvariant_cast<TrimmerScreen*>(item("trimmerPage")->property("screen"));
    }

    /// Plays a tone, opens the player page and the trimmer, and waits for its layout.
    void openTrimmer() {
        playTone(QStringLiteral("tone.wav"));
        app->player().setPageStatus(PlayerPage::PageStatus::full);
        ASSERT_TRUE(test::waitUntil([&] { return context->trimAvailable(); }, 5000));
        ASSERT_TRUE(test::waitUntil([&] { return item("trimButton")->isVisible(); }, 5000));
        click("trimButton");
        ASSERT_TRUE(
            test::waitUntil([&] { return screen() && screen()->trimmer()->isLaidOut(); }, 10000));
        EXPECT_FALSE(screen()->waveform().isEmpty());
    }
};

// The trim button pauses the song and opens the trimmer over its waveform; the type sheet
// marks the current type and changes it; the window's sizes lay it out again.
TEST_F(WindowTrimmerTest, OpensFromThePlayerAndChangesType) {
    openTrimmer();
    EXPECT_FALSE(app->player().isPlaying());
    EXPECT_TRUE(item("trimmerPage")->isVisible());
    EXPECT_EQ(item("trimmerTitle")->property("text"), QStringLiteral("tone.wav"));
    EXPECT_DOUBLE_EQ(screen()->trimmer()->endingDuration(), 5);
    grab(QStringLiteral("trimmer-phone"));

    click("trimmerTypeButton");
    ASSERT_TRUE(opened("trimmerTypeSheet"));
    EXPECT_TRUE(item("trimmerTypeRow0")->property("highlighted").toBool());
    grab(QStringLiteral("trimmer-types-phone"));
    click("trimmerTypeRow2");
    ASSERT_TRUE(test::waitUntil(
        [&] { return screen()->trimmer()->selectedTrimmerType() == RingtoneTrimmerType::textTone; },
        5000));
    EXPECT_TRUE(screen()->trimmer()->audioIsMoreThan20Min());
    QObject* sheet = window->findChild<QObject*>(QStringLiteral("trimmerTypeSheet"));
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->property("visible").toBool(); }, 5000));

    window->resize(1280, 800);
    ASSERT_TRUE(test::waitUntil([&] { return screen()->trimmer()->viewWidth() > 1000; }, 5000));
    EXPECT_DOUBLE_EQ(screen()->trimmer()->endKnobX(),
                     screen()->trimmer()->viewWidth() - screen()->trimmer()->marginCenterX());
    grab(QStringLiteral("trimmer-desktop"));
}

// Save puts the clip in the music folder and says so; Back asks before it closes the page.
TEST_F(WindowTrimmerTest, SavesThenLeavesThroughTheDiscardQuestion) {
    openTrimmer();
    screen()->setMessageDelays(0, 0);
    click("trimmerEndBack");
    ASSERT_TRUE(test::waitUntil([&] { return item("trimmerReset")->isVisible(); }, 5000));
    click("trimmerSave");
    ASSERT_TRUE(test::waitUntil(
        [&] { return item("indicatorText")->property("text").toString() == u"Saved to Downloads"; },
        20000));
    EXPECT_TRUE(QFile::exists(app->directoryManager().ensureMusicFolder() +
                              QStringLiteral("/tone.wav.m4a")));

    click("trimmerBack");
    ASSERT_TRUE(opened("discardDialog"));
    click("discardButton");
    ASSERT_TRUE(test::waitUntil([&] { return !item("trimmerPage")->isVisible(); }, 5000));
}

// A song under a second has nothing to trim, and a protected song asks for the alert instead.
TEST_F(WindowTrimmerTest, TheButtonIsGuarded) {
    playTone(QStringLiteral("tone.wav"));
    app->player().setPageStatus(PlayerPage::PageStatus::full);
    ASSERT_TRUE(test::waitUntil([&] { return item("trimButton")->isEnabled(); }, 5000));
    QSignalSpy alert(&app->player(), &PlayerPage::protectedSongAlertRequested);
    app->player().setProtectedSong(QStringLiteral("Locked Away"));
    click("trimButton");
    EXPECT_EQ(alert.size(), 1);
    EXPECT_FALSE(item("trimmerPage")->isVisible());
    app->player().setProtectedSong(std::nullopt);

    const QString path = home.filePath(QStringLiteral("blip.wav"));
    test::writeWav(path, {44100, 2}, test::sine({44100, 2}, 0.5, 440, 0.2));
    auto blip = std::make_shared<Track>(
        QStringLiteral("blip.wav"), std::nullopt, std::nullopt, QStringLiteral("00:00"),
        std::nullopt, std::nullopt, QUrl::fromLocalFile(path), std::nullopt, std::nullopt, false);
    app->playerBridge().setGlobalTracksArray({blip});
    app->player().playTrack(blip, true, true);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return app->audioManager().hasAudioFile() &&
                   app->player().title() == QStringLiteral("blip.wav");
        },
        5000));
    EXPECT_FALSE(context->trimAvailable());
    EXPECT_FALSE(item("trimButton")->isEnabled());
}

} // namespace
} // namespace tonewell
