/*
 * Tests QueueScreen, a QAbstractItemModel over the play queue, driven by a PlayerPage on a
 * FakeEngine. The first two tests repeat the queue editing and tap/drop checks through the
 * screen's section-based calls. The third test treats the screen as a flat list model: rows run
 * through nowPlaying, playingNext and recentlyPlayed in that order, with section, title and
 * selected roles. It checks that changes made through the player reset the model, and that
 * selection changes emit dataChanged for one row. Two helpers render the model's rows and the
 * sections' rows as "section/title" strings, so equal lists show the flat model matches the
 * sections.
 */
#include "ui/QueueScreen.h"

#include "platform/defaults/UserDefaults.h"
#include "playback/PlayerPage.h"
#include "store/DefaultManager.h"
#include "support/FakeEngine.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

using Section = PlayQueue::Section;

// The engine is declared before the player and the player last, so the player is destroyed before
// the engine, queue and manager it holds.
class QueueScreenTest : public testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("d.plist")));
        manager = std::make_unique<DefaultManager>(*defaults);
        player = std::make_unique<PlayerPage>(engine, queue, *manager, nullptr, nullptr, nullptr);
        // No audio files are written. The file paths only give each track a URL, and playback goes
        // through the FakeEngine.
        for (const char* name : {"1", "2", "3", "4"})
            queue.globalTracksArray
                << std::make_shared<Track>(QString::fromLatin1(name), std::nullopt, std::nullopt,
                                           QStringLiteral("00:00"), std::nullopt, std::nullopt,
                                           QUrl::fromLocalFile(dir.filePath(
                                               QString::fromLatin1(name) + QStringLiteral(".wav"))),
                                           std::nullopt, std::nullopt, false);
        // After this call, "1" is now playing and "2", "3", "4" are playing next.
        player->playTrack(queue.globalTracksArray[0], true, true);
    }

    QTemporaryDir dir;
    PlayQueue queue;
    test::FakeEngine engine;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<DefaultManager> manager;
    std::unique_ptr<PlayerPage> player;
};

/// The list as a view shows it: "section/title" per row.
QStringList shown(const QueueScreen& screen) {
    QStringList rows;
    for (int i = 0; i < screen.rowCount(); ++i) {
        const QModelIndex index = screen.index(i);
        rows << screen.data(index, QueueScreen::SectionRole).toString() + u'/' +
                    screen.data(index, QueueScreen::TitleRole).toString();
    }
    return rows;
}

/// The same from the queue's sections.
QStringList expected(const QueueScreen& screen) {
    QStringList rows;
    for (auto section : {Section::nowPlaying, Section::playingNext, Section::recentlyPlayed})
        for (const TrackRef& track : screen.rows(section))
            rows << QueueScreen::titleForSection(section) + u'/' + *track->title;
    return rows;
}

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

TEST_F(QueueScreenTest, TheListFollowsTheQueueWithSectionsAndSelection) {
    QueueScreen screen(*player);
    // In Fatal mode the tester aborts on the first model inconsistency it detects during any later
    // change.
    QAbstractItemModelTester tester(&screen, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(screen.roleNames().value(QueueScreen::SectionRole), QByteArray("section"));
    EXPECT_EQ(shown(screen), (QStringList{u"Now Playing/1"_qs, u"Playing Next/2"_qs,
                                          u"Playing Next/3"_qs, u"Playing Next/4"_qs}));

    // A change made elsewhere (the player's next button) reaches the list.
    QSignalSpy resets(&screen, &QAbstractItemModel::modelReset);
    // The change is made through the player, not the screen. The screen must notice it and reset,
    // after which its first row is the new current track "2".
    player->btnNextAction();
    EXPECT_GE(resets.count(), 1);
    EXPECT_EQ(shown(screen), expected(screen));
    EXPECT_EQ(screen.data(screen.index(0), QueueScreen::TitleRole), u"2"_qs);

    screen.tapAt(3); // a row of "Recently Played" plays it
    EXPECT_EQ(shown(screen), expected(screen));
    EXPECT_EQ(player->title(), *screen.rows(Section::nowPlaying).front()->title);

    screen.setEditing(true);
    QSignalSpy changed(&screen, &QAbstractItemModel::dataChanged);
    // In edit mode a tap toggles selection instead of playing. Only the tapped row is reported in
    // exactly one dataChanged signal.
    screen.tapAt(1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    EXPECT_TRUE(screen.data(screen.index(1), QueueScreen::SelectedRole).toBool());
    EXPECT_EQ(screen.selectionCount(), 1);
    // Leaving edit mode clears the selection, so the row no longer reports itself as selected.
    screen.setEditing(false);
    EXPECT_FALSE(screen.data(screen.index(1), QueueScreen::SelectedRole).toBool());
    EXPECT_FALSE(screen.dropRow(1, 0, 7, 0)) << "no section 7";
}

} // namespace
} // namespace tonewell
