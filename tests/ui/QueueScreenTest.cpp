#include "ui/QueueScreen.h"

#include "platform/defaults/UserDefaults.h"
#include "playback/PlayerViewController.h"
#include "store/DefaultManager.h"
#include "support/FakeEngine.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

using Section = PlayQueue::Section;

class QueueScreenTest : public testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("d.plist")));
        manager = std::make_unique<DefaultManager>(*defaults);
        player = std::make_unique<PlayerViewController>(engine, queue, *manager, nullptr, nullptr,
                                                        nullptr);
        for (const char* name : {"1", "2", "3", "4"})
            queue.globalTracksArray
                << std::make_shared<Track>(QString::fromLatin1(name), std::nullopt, std::nullopt,
                                           QStringLiteral("00:00"), std::nullopt, std::nullopt,
                                           QUrl::fromLocalFile(dir.filePath(
                                               QString::fromLatin1(name) + QStringLiteral(".wav"))),
                                           std::nullopt, std::nullopt, false);
        player->playTrack(queue.globalTracksArray[0], true, true);
    }

    QTemporaryDir dir;
    PlayQueue queue;
    test::FakeEngine engine;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<DefaultManager> manager;
    std::unique_ptr<PlayerViewController> player;
};

TEST_F(QueueScreenTest, EditingSelectsRowsAcrossSectionsAndRemovesThem) {
    QueueScreen screen(*player);
    screen.setEditing(true);
    screen.tap(Section::playingNext, 1); // position 3: track "3"
    EXPECT_TRUE(screen.isSelected(Section::playingNext, 1));
    screen.tap(Section::playingNext, 1);
    EXPECT_FALSE(screen.isSelected(Section::playingNext, 1)) << "a second tap deselects";
    screen.tap(Section::playingNext, 2);
    EXPECT_EQ(screen.removeSelected(), QString());
    EXPECT_EQ(queue.globalTracksArray.size(), 3);
    EXPECT_EQ(queue.upcomingCount, 3);
    EXPECT_EQ(screen.rows(Section::playingNext).back()->title, QStringLiteral("3"));

    screen.tap(Section::nowPlaying, 0);
    screen.tap(Section::playingNext, 0);
    screen.tap(Section::playingNext, 1);
    EXPECT_EQ(screen.removeSelected(),
              QStringLiteral("Currently playing song can not be removed."));
    EXPECT_EQ(screen.title(), QStringLiteral("Playlist (1)"));
    EXPECT_EQ(queue.globalTracksArray.size(), 1);
}

TEST_F(QueueScreenTest, TapsPlayAndRefusedDropsChangeNothing) {
    QueueScreen screen(*player);
    screen.tap(Section::playingNext, 1);
    EXPECT_EQ(player->currentTrack()->title, QStringLiteral("3"));
    EXPECT_EQ(screen.rows(Section::recentlyPlayed).front()->title, QStringLiteral("1"));
    EXPECT_FALSE(screen.drop(Section::playingNext, 0, Section::recentlyPlayed, 0));
    EXPECT_TRUE(engine.isPlaying());
}

} // namespace
} // namespace tonewell
