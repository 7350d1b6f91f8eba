/*
 * Tests the playing-queue list screen against a real AudioManager and PlayerViewController. Each
 * test starts from a four-track queue with track "1" playing. The tests check two things:
 * edit-mode selection and removal across the queue's sections, and tap and drop handling outside
 * edit mode. The checks read both the screen's rows and the shared PlayQueue, so they confirm that
 * edits reach the queue itself and not only the view.
 */
#include "ui/PlayingQueueListVC.h"

#include "engine/AudioManager.h"
#include "engine/EffectBands.h"
#include "engine/ProtocolHelper.h"
#include "platform/audio/output/AudioOutput.h"
#include "platform/defaults/UserDefaults.h"
#include "playback/PlayerViewController.h"
#include "store/DefaultManager.h"
#include "support/TestAudio.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

using Section = PlayQueue::Section;

// Members are destroyed in reverse order of declaration, so the player goes first. The engine,
// manager and defaults go after it, and the player was built from all of them.
class PlayingQueueListVCTest : public testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("d.plist")));
        manager = std::make_unique<DefaultManager>(*defaults);
        std::string notice, error;
        // The output is chosen by the name "null". The notice and error strings only receive what
        // createAudioOutput reports and are not checked.
        engine = std::make_unique<AudioManager>(EffectBands::numberOfEqualizerBands,
                                                createAudioOutput("null", &notice, &error),
                                                *manager, ProtocolHelper::shared());
        player = std::make_unique<PlayerViewController>(*engine, queue, *manager, nullptr, nullptr,
                                                        nullptr);
        // Each track gets a real WAV file in the temporary folder so that the engine can open it.
        // The name "1" to "4" is used both as the title and as the file name.
        for (const char* name : {"1", "2", "3", "4"}) {
            const QString path = dir.filePath(QString::fromLatin1(name) + QStringLiteral(".wav"));
            test::writeWav(path, {44100, 2}, test::sine({44100, 2}, 2.0, 440, 0.2));
            queue.globalTracksArray << std::make_shared<Tracks>(
                QString::fromLatin1(name), std::nullopt, std::nullopt, QStringLiteral("00:00"),
                std::nullopt, std::nullopt, QUrl::fromLocalFile(path), std::nullopt, std::nullopt,
                false);
        }
        // Starting track "1" gives the layout the tests rely on: "1" in nowPlaying and "2", "3",
        // "4" in playingNext.
        player->playTrack(queue.globalTracksArray[0], true, true);
    }
    // ProtocolHelper::shared() outlives each fixture. Its audioManagerDelegate is reset so that no
    // later test inherits a pointer from this one.
    void TearDown() override { ProtocolHelper::shared().audioManagerDelegate = nullptr; }

    QTemporaryDir dir;
    PlayQueue queue;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<DefaultManager> manager;
    std::unique_ptr<AudioManager> engine;
    std::unique_ptr<PlayerViewController> player;
};

TEST_F(PlayingQueueListVCTest, EditingSelectsRowsAcrossSectionsAndRemovesThem) {
    PlayingQueueListVC screen(*player);
    screen.setEditing(true);
    screen.tap(Section::playingNext, 1); // position 3: track "3"
    EXPECT_TRUE(screen.isSelected(Section::playingNext, 1));
    screen.tap(Section::playingNext, 1);
    EXPECT_FALSE(screen.isSelected(Section::playingNext, 1)) << "a second tap deselects";
    // Row 2 of playingNext is track "4", so this removal leaves 1, 2, 3.
    screen.tap(Section::playingNext, 2);
    EXPECT_EQ(screen.removeSelected(), QString());
    EXPECT_EQ(queue.globalTracksArray.size(), 3);
    EXPECT_EQ(queue.upcomingCount, 3);
    EXPECT_EQ(screen.rows(Section::playingNext).back()->title, QStringLiteral("3"));

    // This selects the playing track together with the two upcoming ones. The removal drops the
    // upcoming ones and keeps the playing one, which leaves one track and the count in the title.
    screen.tap(Section::nowPlaying, 0);
    screen.tap(Section::playingNext, 0);
    screen.tap(Section::playingNext, 1);
    EXPECT_EQ(screen.removeSelected(),
              QStringLiteral("Currently playing song can not be removed."));
    EXPECT_EQ(screen.title(), QStringLiteral("Playlist (1)"));
    EXPECT_EQ(queue.globalTracksArray.size(), 1);
}

TEST_F(PlayingQueueListVCTest, TapsPlayAndRefusedDropsChangeNothing) {
    PlayingQueueListVC screen(*player);
    // Outside edit mode, a tap plays the row. Track "3" starts, and "1" moves to the front of
    // recentlyPlayed.
    screen.tap(Section::playingNext, 1);
    EXPECT_EQ(player->currentTrack()->title, QStringLiteral("3"));
    EXPECT_EQ(screen.rows(Section::recentlyPlayed).front()->title, QStringLiteral("1"));
    // A move from playingNext into recentlyPlayed is refused, and playback continues untouched.
    EXPECT_FALSE(screen.drop(Section::playingNext, 0, Section::recentlyPlayed, 0));
    EXPECT_TRUE(engine->isPlaying());
}

} // namespace
} // namespace tonewell
