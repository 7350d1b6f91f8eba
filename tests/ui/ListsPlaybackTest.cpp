/*
 * Drives the playlist, favourites and Downloads screens together with playback. A PlayQueue, a
 * PlayerPage on a scripted FakeEngine and a PlayerBridge sit on a real store and real WAV files.
 * The checks cover the order a playlist is handed to the queue in, which playlist counts as
 * playing, and when removing or deleting a song closes the player. They also cover which copies
 * disappear from the folders under "Documents". The fixture members depend on one another in
 * declaration order: defaults feed the DefaultManager, directories feed the store, and queue,
 * engine, manager, store and directories feed the player, which feeds the bridge.
 */
#include "platform/defaults/UserDefaults.h"
#include "playback/PlayQueue.h"
#include "playback/PlayerBridge.h"
#include "playback/PlayerPage.h"
#include "store/DefaultManager.h"
#include "store/DirectoryManager.h"
#include "store/LibraryStore.h"
#include "support/FakeEngine.h"
#include "support/TestAudio.h"
#include "ui/DeleteDownloadAlert.h"
#include "ui/DeletePlaylistAlert.h"
#include "ui/FavouritesScreen.h"
#include "ui/MusicFolderModel.h"
#include "ui/PlaylistScreens.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

// Turns UTF-8 literals into the QStringList the titles are compared with.
QStringList texts(std::initializer_list<const char*> items) {
    QStringList result;
    for (const char* item : items)
        result << QString::fromUtf8(item);
    return result;
}

/// The playlists, favourites and Downloads screens on a real store and real files, with the
/// player page on a scripted engine.
class ListsPlaybackTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(store.openFailure().isEmpty()) << store.openFailure().toStdString();
    }

    /// A WAV copied into "Music" as an import does; its track as the Downloads list makes it.
    TrackRef importWav(const QString& name) {
        const AudioFormat format{44100, 2};
        const QString source = dir.filePath(name);
        // Half a second of a 440 Hz sine, 44.1 kHz stereo.
        test::writeWav(source, format, test::sine(format, 0.5, 440, 0.5));
        QString error;
        EXPECT_TRUE(directories.copyIntoMusic(source, &error)) << error.toStdString();
        // The track is built as the Downloads list builds it, so it matches the rows the screens
        // make from the file.
        return directories.trackForFileName(name);
    }

    static TrackRef song(const QString& title, std::optional<QString> artist = std::nullopt) {
        return std::make_shared<Track>(title, std::move(artist), std::nullopt, QString(),
                                       std::nullopt, std::nullopt, std::nullopt,
                                       PlayerSourceStatus::library, AssetKind::localFile, false);
    }

    Playlist makePlaylist(const QString& name, const QList<TrackRef>& songs) {
        store.createPlaylist(name);
        // The new playlist is taken as the last one fetched.
        const Playlist playlist = store.fetchPlaylists().last();
        store.addTracksToPlaylist(playlist, songs);
        return playlist;
    }

    QStringList entryTitles(const Playlist& playlist) {
        QStringList titles;
        // An entry without a songID shows as an empty title.
        for (const PlaylistEntry& entry : store.songsOfPlaylist(playlist))
            titles << entry.songID.value_or(QString());
        return titles;
    }

    QStringList queueTitles() const {
        QStringList titles;
        // The queue's order as titles, starting with the track handed over first.
        for (const TrackRef& track : queue.globalTracksArray)
            titles << track->title.value_or(QString());
        return titles;
    }

    bool inFolder(const QString& folder, const QString& name) const {
        // Looks under Documents/<folder>/<name>, where the store keeps its copies for playlists
        // and favourites.
        return QFile::exists(dir.filePath(QStringLiteral("Documents/%1/%2").arg(folder, name)));
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.plist"))};
    DefaultManager manager{defaults};
    DirectoryManager directories{dir.filePath(QStringLiteral("Documents"))};
    LibraryStore store{dir.filePath(QStringLiteral("store.sqlite")), &directories};
    test::FakeEngine engine;
    PlayQueue queue;
    PlayerPage player{engine, queue, manager, &store, &directories, nullptr};
    PlayerBridge bridge{queue, player, manager};
};

TEST_F(ListsPlaybackTest, APlaylistBecomesTheQueueUnderItsNameAndAGoneFileShowsWithoutPlaying) {
    const TrackRef librarySong = song(QStringLiteral("Lib Song"), QStringLiteral("Band"));
    const Playlist mix =
        makePlaylist(QStringLiteral("Mix"),
                     {importWav(QStringLiteral("a.wav")), importWav(QStringLiteral("b.wav")),
                      song(QStringLiteral("gone.wav")), librarySong});
    // The lookup resolves only "Lib Song" by "Band" to the library track; every other entry is
    // left to the files.
    PlaylistEntriesModel model(
        store, mix, &directories,
        [&](const QString& title, const std::optional<QString>& artist) {
            return title == u"Lib Song" && artist == u"Band" ? librarySong : TrackRef();
        },
        &bridge);
    QStringList available;
    for (int row = 0; row < model.rowCount(); ++row)
        available << model.index(row).data(PlaylistEntriesModel::AvailableRole).toString();
    // gone.wav has no file in "Music", so only that row is unavailable.
    EXPECT_EQ(available, texts({"true", "true", "false", "true"}));
    EXPECT_EQ(model.tracks()[3], librarySong) << "a library song is the library's track";

    PlaylistsModel tiles(store);
    // The tiles ask the bridge which playlist plays each time it matters, instead of holding a
    // name of their own.
    tiles.followPlayingPlaylistName([&] { return bridge.playingPlaylistName(); });

    // Playing row 1 hands the playlist over starting from b.wav and wraps around: b, gone, Lib
    // Song, then a.wav, so all 4 are upcoming.
    model.playAt(1);
    EXPECT_EQ(player.title(), QStringLiteral("b.wav"));
    EXPECT_EQ(queueTitles(), texts({"b.wav", "gone.wav", "Lib Song", "a.wav"}));
    EXPECT_EQ(queue.upcomingCount, 4);
    // Only the file of the chosen song reaches the engine.
    ASSERT_EQ(engine.loaded.size(), 1);
    EXPECT_EQ(engine.loaded.last().fileName(), QStringLiteral("b.wav"));
    EXPECT_EQ(bridge.playingPlaylistName(), QStringLiteral("Mix"));
    EXPECT_TRUE(std::unique_ptr<DeletePlaylistAlert>(tiles.newDeleteAlert(0))->isPlaying())
        << "the playlist that plays cannot be deleted";

    // The file that has gone: the page shows it and nothing is loaded.
    model.playAt(2);
    EXPECT_EQ(player.title(), QStringLiteral("gone.wav"));
    EXPECT_EQ(engine.loaded.size(), 1);

    // Any other list handed over is no playlist's.
    bridge.setGlobalTracksArray({importWav(QStringLiteral("c.wav"))});
    EXPECT_FALSE(bridge.playingPlaylistName());
    EXPECT_FALSE(std::unique_ptr<DeletePlaylistAlert>(tiles.newDeleteAlert(0))->isPlaying());

    // Play all on an empty playlist hands nothing over.
    PlaylistEntriesModel empty(store, makePlaylist(QStringLiteral("Empty"), {}), &directories, {},
                               &bridge);
    empty.playAll();
    EXPECT_EQ(queueTitles(), texts({"c.wav"}));
}

TEST_F(ListsPlaybackTest, RemovingASongClosesThePlayerOnlyForThePlayingSongOfThePlayingPlaylist) {
    const TrackRef a = importWav(QStringLiteral("a.wav"));
    const TrackRef b = importWav(QStringLiteral("b.wav"));
    const Playlist mix = makePlaylist(QStringLiteral("Mix"), {a, b});
    // a sits in both playlists, so its copy in the playlist folder outlives one removal.
    const Playlist other = makePlaylist(QStringLiteral("Other"), {a});
    PlaylistEntriesModel mixSongs(store, mix, &directories, {}, &bridge);
    PlaylistEntriesModel otherSongs(store, other, &directories, {}, &bridge);
    // a.wav now plays, with Mix as the playing playlist.
    mixSongs.playAt(0);
    ASSERT_EQ(player.title(), QStringLiteral("a.wav"));

    // The playing song, but the queue is not from this playlist; "Mix" keeps the copy.
    otherSongs.removeAt(0);
    EXPECT_TRUE(entryTitles(other).isEmpty());
    EXPECT_TRUE(player.hasTrack());
    EXPECT_TRUE(inFolder(DirectoryManager::playlistMusicFolder, QStringLiteral("a.wav")));

    // A song of the playing playlist that does not play; its last playlist's copy goes.
    mixSongs.removeAt(1);
    EXPECT_EQ(entryTitles(mix), texts({"a.wav"}));
    EXPECT_TRUE(player.hasTrack());
    // b was only in Mix, so removing it there also removes its file in the playlist folder.
    EXPECT_FALSE(inFolder(DirectoryManager::playlistMusicFolder, QStringLiteral("b.wav")));

    mixSongs.removeAt(0);
    EXPECT_TRUE(entryTitles(mix).isEmpty());
    // The playing song of the playing playlist is removed, so the player is closed and the queue
    // emptied.
    EXPECT_FALSE(player.hasTrack());
    EXPECT_TRUE(queue.globalTracksArray.isEmpty());
    EXPECT_FALSE(inFolder(DirectoryManager::playlistMusicFolder, QStringLiteral("a.wav")));
}

TEST_F(ListsPlaybackTest, RemovingAFavouriteRemovesTheStoredOneWithItsCopyAndThePlayersHeart) {
    importWav(QStringLiteral("fav.wav"));
    // Marked from a track that had an artist: the row's track, read back from "Music", has none.
    const auto marked = std::make_shared<Track>(
        QStringLiteral("fav.wav"), QStringLiteral("Band"), std::nullopt, QString(), std::nullopt,
        std::nullopt, QUrl::fromLocalFile(*directories.findFile(QStringLiteral("fav.wav"))),
        PlayerSourceStatus::file, std::nullopt, false);
    // Storing the favourite copies the file into the favourites folder.
    store.addFavourite(*marked);
    ASSERT_TRUE(inFolder(DirectoryManager::favouritesFolderName, QStringLiteral("fav.wav")));
    FavouritesScreen screen(store, directories);
    ASSERT_EQ(screen.rowCount(), 1);
    // Counts the messages the screen shows; removing must emit exactly one.
    QSignalSpy indicated(&screen, &FavouritesScreen::indicatorMessage);
    bridge.setGlobalTracksArray({marked});
    bridge.playTrack(marked);
    ASSERT_TRUE(player.isFavourite());

    // The screen's row was read back from "Music" without the artist, yet removing it must reach
    // the favourite stored with artist "Band".
    EXPECT_EQ(screen.removeAt(0), QStringLiteral("Removed from Favorites."));
    EXPECT_TRUE(store.fetchFavourites().isEmpty());
    EXPECT_EQ(screen.rowCount(), 0);
    EXPECT_FALSE(inFolder(DirectoryManager::favouritesFolderName, QStringLiteral("fav.wav")));
    EXPECT_FALSE(player.isFavourite()) << "the player's heart follows";
    ASSERT_EQ(indicated.count(), 1);
    EXPECT_EQ(indicated[0][0].toString(), QStringLiteral("Removed from Favorites."));
    // A missing row gives an empty message and no second indicator.
    EXPECT_TRUE(screen.removeAt(0).isEmpty()) << "no such row";
}

TEST_F(ListsPlaybackTest, DeletingADownloadAsksThenRemovesItEverywhereButNotWhilePlaying) {
    const TrackRef a = importWav(QStringLiteral("a.wav"));
    const TrackRef b = importWav(QStringLiteral("b.wav"));
    const Playlist mix = makePlaylist(QStringLiteral("Mix"), {a, b});
    const Playlist road = makePlaylist(QStringLiteral("Road"), {a});
    // Downloads playback starts the queue at b.wav, followed by the rest of the list.
    bridge.playDownloadedAudio(QStringLiteral("b.wav"), {a, b});
    ASSERT_EQ(queueTitles(), texts({"b.wav", "a.wav"}));

    DeleteDownloadAlert playing(directories, store, bridge, QStringLiteral("b.wav"));
    const ScreenMessage prompt = playing.prompt();
    EXPECT_EQ(prompt.title, QStringLiteral("Delete Song"));
    EXPECT_EQ(prompt.message,
              QStringLiteral("Are you sure to delete this song? This cannot be undone."));
    EXPECT_EQ(prompt.buttons, texts({"Delete", "Cancel"}));
    QSignalSpy playingDeleted(&playing, &DeleteDownloadAlert::deleted);
    // b.wav plays, so confirm() answers with an "Attention" message and leaves its file, its
    // playlist entries and its copy in place, with no deleted signal.
    const ScreenMessage refused = playing.confirm();
    EXPECT_EQ(refused.title, QStringLiteral("Attention"));
    EXPECT_EQ(refused.message, QStringLiteral("Cannot delete song while it is playing."));
    EXPECT_EQ(refused.buttons, texts({"Close"}));
    EXPECT_TRUE(directories.findFile(QStringLiteral("b.wav")));
    EXPECT_EQ(entryTitles(mix), texts({"a.wav", "b.wav"}));
    EXPECT_EQ(playingDeleted.count(), 0);

    DeleteDownloadAlert other(directories, store, bridge, QStringLiteral("a.wav"));
    QSignalSpy deleted(&other, &DeleteDownloadAlert::deleted);
    // An empty title means the deletion went ahead with no message to show.
    EXPECT_TRUE(other.confirm().title.isEmpty());
    EXPECT_EQ(deleted.count(), 1);
    EXPECT_FALSE(directories.findFile(QStringLiteral("a.wav")));
    // a.wav leaves the queue, both playlists and the playlist folder, while b.wav and its copy
    // stay.
    EXPECT_EQ(queueTitles(), texts({"b.wav"}));
    EXPECT_EQ(entryTitles(mix), texts({"b.wav"}));
    EXPECT_TRUE(entryTitles(road).isEmpty());
    EXPECT_FALSE(inFolder(DirectoryManager::playlistMusicFolder, QStringLiteral("a.wav")));
    EXPECT_TRUE(inFolder(DirectoryManager::playlistMusicFolder, QStringLiteral("b.wav")));
}

TEST(MusicFolderTitleTest, ARowsTitleIsTheNameWithoutItsLastExtension) {
    const struct {
        const char* name;
        const char* title;
    } cases[] = {{"Song.mp3", "Song"}, {"Live.2019.m4a", "Live.2019"}, {"README", "README"}};
    for (const auto& c : cases)
        EXPECT_EQ(MusicFolderModel::titleText(QString::fromUtf8(c.name)),
                  QString::fromUtf8(c.title))
            << c.name;
}

} // namespace
} // namespace tonewell
