/*
 * One window test drives two buttons on the player page. It opens the visualizer sheet and checks
 * that Escape stops the visualizer, then adds the playing song to the only playlist through the
 * picker. Last, it reads the library store to confirm that the song was added.
 */
#include "WindowFixture.h"
#include "ui/VisualizerView.h"

namespace tonewell {
namespace {

using test::WindowTest;

TEST_F(WindowTest, ThePlayerPageOpensTheVisualizerAndAddsTheSongToAPlaylist) {
    app->libraryStore().createPlaylist(QStringLiteral("Evening"));
    playTone(QStringLiteral("song.wav"));
    ASSERT_TRUE(test::waitUntil([&] { return item("playerPage")->isVisible(); }, 5000));

    click("visualizerButton");
    ASSERT_TRUE(opened("visualizerSheet"));
    EXPECT_TRUE(app->visualizer().isShown());
    // Escape closes the sheet, and the visualizer stops with it.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !app->visualizer().isShown(); }, 5000));

    click("addToPlaylist");
    ASSERT_TRUE(opened("addToPlaylistSheet"));
    QQuickItem* playlists = item("pickerPlaylists");
    // The picker's list fills in later, so the test waits for a count of one; pickPlaylist0 can
    // then only be the Evening playlist, which was created before playback.
    ASSERT_TRUE(test::waitUntil([&] { return playlists->property("count").toInt() == 1; }, 5000));
    click("pickPlaylist0");
    ASSERT_TRUE(test::waitUntil([&] { return item("indicator")->isVisible(); }, 5000));
    EXPECT_EQ(item("indicatorText")->property("text").toString(),
              QStringLiteral("Added to Playlist."));
    LibraryStore& store = app->libraryStore();
    const QList<PlaylistEntry> songs = store.songsOfPlaylist(store.fetchPlaylists().front());
    ASSERT_EQ(songs.size(), 1);
    // The stored entry's songID is the same name that was passed to playTone.
    EXPECT_EQ(songs.front().songID, QStringLiteral("song.wav"));
}

} // namespace
} // namespace tonewell
