/*
 * Runs the window over a real music folder named by an environment variable. It checks the home
 * lists, search, the setting that hides protected songs, the alerts for protected or missing
 * songs, playlists, favourites and the add-to-playlist picker. writeSong runs the ffmpeg
 * command-line tool to make tagged three-second tones, and protect marks one .m4a as encrypted by
 * renaming its sample entry. The fixture writes these files and an .m3u playlist before the base
 * SetUp launches the app, so the library sees them from the start. A second fixture names two
 * missing folders to show the permission view.
 */
#include "WindowFixture.h"
#include "platform/media/FolderMediaLibrary.h"
#include "playback/LibrarySource.h"
#include "ui/AddToPlaylistPicker.h"
#include "ui/FavouritesScreen.h"
#include "ui/HomeScreen.h"
#include "ui/PlaylistScreens.h"

#include <QProcess>

namespace tonewell {
namespace {

/// A short tagged tone made by ffmpeg.
void writeSong(const QString& path, const QString& title, const QString& artist,
               const QString& album) {
    // Creates the artist and album folders that ffmpeg writes into.
    QDir().mkpath(QFileInfo(path).path());
    QProcess ffmpeg;
    // The lavfi sine source makes 3 s of 440 Hz. The container comes from the path's extension, -y
    // overwrites an old file, and each -metadata sets one tag.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=440:duration=3"), QStringLiteral("-metadata"),
                  QStringLiteral("title=") + title, QStringLiteral("-metadata"),
                  QStringLiteral("artist=") + artist, QStringLiteral("-metadata"),
                  QStringLiteral("album=") + album, path});
    // Waits up to 60 s. A nonzero exit fails the test and reports ffmpeg's error output.
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
}

/// Marks the audio sample entry of an .m4a as encrypted, as a protected song's is.
void protect(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray data = file.readAll();
    // The search for "mp4a" starts at the first "stsd", so it hits the codec name inside the
    // sample description rather than an earlier match. If either name is missing, indexOf gives -1
    // and the check fails.
    const qsizetype entry = data.indexOf("mp4a", data.indexOf("stsd"));
    ASSERT_GT(entry, 0);
    // The new name has the same four bytes, so every box size and offset stays valid and the
    // buffer can be written back over the file from offset 0.
    data.replace(entry, 4, "enca");
    file.seek(0);
    file.write(data);
}

/// The window over a music folder of two songs, a protected one and a playlist with a song
/// on the network.
class WindowLibraryTest : public test::WindowTest {
protected:
    // The files and the variable must exist before WindowTest::SetUp, so the library scan at
    // launch finds them.
    void SetUp() override {
        const QString music = folder.filePath(QStringLiteral("Music"));
        writeSong(music + QStringLiteral("/Ann/First/one.mp3"), QStringLiteral("Morning Light"),
                  QStringLiteral("Ann"), QStringLiteral("First"));
        // The expected list puts this title before "Far Away", which a plain code-point comparison
        // would not do.
        writeSong(music + QStringLiteral("/Bo/Second/two.flac"), QStringLiteral("Évening Tide"),
                  QStringLiteral("Bo"), QStringLiteral("Second"));
        writeSong(music + QStringLiteral("/Bo/Second/locked.m4a"), QStringLiteral("Locked Away"),
                  QStringLiteral("Bo"), QStringLiteral("Second"));
        protect(music + QStringLiteral("/Bo/Second/locked.m4a"));
        QFile list(music + QStringLiteral("/Road Trip.m3u"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        // The playlist holds a network entry titled through its #EXTINF line, where the list shows
        // only "Far Away", and a relative path to one.mp3. With the three files this makes the
        // four songs the tests wait for.
        list.write("#EXTINF:200,Cy - Far Away\nhttp://127.0.0.1:9/far.mp3\nAnn/First/one.mp3\n");
        list.close();
        // encodeName turns the path into the local 8-bit encoding used by the environment.
        qputenv("TONEWELL_MUSIC_LIBRARY", QFile::encodeName(music));
        WindowTest::SetUp();
    }
    // The variable is cleared only after the window is gone.
    void TearDown() override {
        WindowTest::TearDown();
        qunsetenv("TONEWELL_MUSIC_LIBRARY");
    }
    HomeScreen& home() { return *context->home(); }
    // Collects the column-0 display text of each row in the named view's model. A model that is
    // not a QAbstractItemModel gives an empty list.
    QStringList rows(const char* list) {
        QStringList titles;
        auto* model =
            qobject_cast<QAbstractItemModel*>(item(list)->property("model").value<QObject*>());
        for (int row = 0; model && row < model->rowCount(); ++row)
            titles << model->index(row, 0).data().toString();
        return titles;
    }

    QTemporaryDir folder;
};

TEST_F(WindowLibraryTest, HomeListsTheLibraryAndPlaysATappedSong) {
    // The library loads asynchronously, so every test waits up to 20 s for all four songs.
    ASSERT_TRUE(test::waitUntil([&] { return home().songs()->rowCount() == 4; }, 20000));
    EXPECT_EQ(rows("allSongsList"),
              (QStringList{QStringLiteral("Évening Tide"), QStringLiteral("Far Away"),
                           QStringLiteral("Locked Away"), QStringLiteral("Morning Light")}));
    EXPECT_EQ(rows("albumsRow"),
              (QStringList{QString(), QStringLiteral("First"), QStringLiteral("Second")}));
    EXPECT_EQ(rows("libraryPlaylistsRow"), QStringList{QStringLiteral("Road Trip")});
    // The folder is readable, so the permission view stays hidden.
    EXPECT_FALSE(item("libraryPermissionView")->isVisible());
    grab(QStringLiteral("home-phone"));

    // A song with a file plays through the effects and shows up as recently played.
    ASSERT_TRUE(test::waitUntil([&] { return item("song3") && item("song3")->isVisible(); }, 5000));
    // Rows are sorted by title, so row 3 is "Morning Light".
    click("song3");
    ASSERT_TRUE(test::waitUntil([&] { return app->player().hasTrack(); }, 5000));
    EXPECT_EQ(app->player().title(), QStringLiteral("Morning Light"));
    // A song played from a file carries a URL to it.
    EXPECT_TRUE(app->player().currentTrack()->tracksURL.has_value());
    EXPECT_TRUE(test::waitUntil([&] { return rows("recentRow").size() == 1; }, 5000));
    // The player shrinks to its mini form so the home lists stay in view for the desktop capture.
    app->player().setPageStatus(PlayerPage::PageStatus::mini);

    window->resize(1280, 800);
    // The layout updates after the resize; a list wider than 900 px shows it has taken effect.
    ASSERT_TRUE(test::waitUntil([&] { return item("allSongsList")->width() > 900; }, 5000));
    QMetaObject::invokeMethod(item("allSongsList"), "positionViewAtBeginning");
    ASSERT_TRUE(test::waitUntil([&] { return item("recentRow")->isVisible(); }, 5000));
    grab(QStringLiteral("home-desktop"));
}

TEST_F(WindowLibraryTest, SearchFindsTitlesAndTheSettingHidesProtectedSongs) {
    ASSERT_TRUE(test::waitUntil([&] { return home().songs()->rowCount() == 4; }, 20000));
    click("librarySearchField");
    // The upper-case query must still match both titles that end in "Away", "Far Away" and "Locked
    // Away".
    for (const char key : std::string_view("AWAY"))
        QTest::keyClick(window, key);
    ASSERT_TRUE(test::waitUntil([&] { return home().searchText() == u"AWAY"; }, 5000));
    EXPECT_EQ(rows("librarySearchResults"),
              (QStringList{QStringLiteral("Far Away"), QStringLiteral("Locked Away")}));
    // While a search is showing, the full song list is hidden.
    EXPECT_FALSE(item("allSongsList")->isVisible());
    grab(QStringLiteral("library-search-phone"));

    window->setProperty("currentTab", 4);
    ASSERT_TRUE(test::waitUntil([&] { return item("drmProtectedHide")->isVisible(); }, 5000));
    // Choosing hide sets the stored flag, cuts the search results to "Far Away", and drops the
    // home rows from 4 to 3. Choosing show afterwards turns the flag off again.
    click("drmProtectedHide");
    ASSERT_TRUE(test::waitUntil([&] { return home().hidesSongsWithoutAudio(); }, 5000));
    EXPECT_TRUE(app->defaultManager().flag(DefaultManager::isDRMSongDisplayDisabledKey));
    EXPECT_EQ(rows("librarySearchResults"), QStringList{QStringLiteral("Far Away")});
    EXPECT_TRUE(test::waitUntil([&] { return home().songs()->rowCount() == 3; }, 5000));
    click("drmProtectedShow");
    EXPECT_TRUE(test::waitUntil([&] { return !home().hidesSongsWithoutAudio(); }, 5000));
}

TEST_F(WindowLibraryTest, EffectsAskedForAProtectedSongOpenTheAlertThatLeadsToTheStore) {
    ASSERT_TRUE(test::waitUntil([&] { return home().songs()->rowCount() == 4; }, 20000));
    playTone(QStringLiteral("tone.wav"));
    // As the system player path marks the page for a song of the library it plays.
    app->player().setProtectedSong(QStringLiteral("Locked Away"));
    // With a protected song named, the equalizer button opens the store alert, and the equalizer
    // sheet must not open.
    click("eqButton");
    ASSERT_TRUE(opened("libraryAlert"));
    EXPECT_EQ(window->findChild<QObject*>(QStringLiteral("libraryAlert"))->property("title"),
              QStringLiteral("Copyright Restriction"));
    EXPECT_EQ(item("libraryAlertSecond")->property("text"), QStringLiteral("Buy in Store"));
    // opened waits up to 5 s, so this check takes that long whenever the sheet stays closed.
    EXPECT_FALSE(opened("equalizerSheet") &&
                 window->findChild<QObject*>(QStringLiteral("equalizerSheet"))
                     ->property("visible")
                     .toBool());
    click("libraryAlertCancel");
    QObject* alert = window->findChild<QObject*>(QStringLiteral("libraryAlert"));
    ASSERT_TRUE(test::waitUntil([&] { return !alert->property("visible").toBool(); }, 5000));

    // The network entry has no file, so the bass button's alert gets a different title.
    app->player().setProtectedSong(QStringLiteral("Far Away"));
    click("bassButton");
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return window->findChild<QObject*>(QStringLiteral("libraryAlert"))->property("title") ==
                   QStringLiteral("Song Not Downloaded");
        },
        5000));
}

TEST_F(WindowLibraryTest, StoredPlaylistsAndFavouritesFindTheirLibrarySongs) {
    ASSERT_TRUE(test::waitUntil([&] { return home().songs()->rowCount() == 4; }, 20000));
    LibraryStore& store = app->libraryStore();
    // Rows are sorted by title, so the last one is "Morning Light".
    const TrackRef song = home().songs()->tracks().back();
    ASSERT_EQ(song->title, QStringLiteral("Morning Light"));
    // A library track with no URL, marked as protected or without a file, whose title matches no
    // song in the folder.
    const Track gone(QStringLiteral("Not Anywhere"), QStringLiteral("Ann"), std::nullopt, QString(),
                     std::nullopt, std::nullopt, std::nullopt, PlayerSourceStatus::library,
                     AssetKind::protectedOrNoFile, false);
    store.createPlaylist(QStringLiteral("Mine"));
    store.addTracksToPlaylist(
        store.fetchPlaylists().front(),
        {song,
         std::make_shared<Track>(gone.title, gone.artistName, std::nullopt, QString(), std::nullopt,
                                 std::nullopt, std::nullopt, PlayerSourceStatus::library,
                                 AssetKind::protectedOrNoFile, false)});
    // The caller owns the returned model. Row 0 finds its library song; the made-up row does not.
    std::unique_ptr<PlaylistEntriesModel> entries(context->openPlaylist(0));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->rowCount(), 2);
    EXPECT_TRUE(entries->index(0).data(PlaylistEntriesModel::AvailableRole).toBool());
    EXPECT_FALSE(entries->index(1).data(PlaylistEntriesModel::AvailableRole).toBool());
    // Playing row 0 must play the library song's own file URL.
    entries->playAt(0);
    ASSERT_TRUE(test::waitUntil([&] { return app->player().hasTrack(); }, 5000));
    EXPECT_EQ(app->player().currentTrack()->tracksURL, song->tracksURL);

    // The favourites view must resolve the stored favourite back to the same file URL.
    store.addFavourite(*song);
    ASSERT_TRUE(test::waitUntil([&] { return context->favourites()->tracks().size() == 1; }, 5000));
    EXPECT_EQ(context->favourites()->tracks().front()->tracksURL, song->tracksURL);
}

TEST_F(WindowLibraryTest, ALibrarySongGoesIntoAPlaylistUntilItLeavesTheLibrary) {
    ASSERT_TRUE(test::waitUntil([&] { return home().songs()->rowCount() == 4; }, 20000));
    // The pair (0, 3) selects "Morning Light", as the selection check confirms. The caller owns
    // the picker.
    std::unique_ptr<AddToPlaylistPicker> picker(context->pickerForLibrarySong(0, 3));
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->selectionCount(), 1);
    EXPECT_EQ(picker->selection().front()->title, QStringLiteral("Morning Light"));

    // The song plays; then its file leaves the music folder, and the player page's "add to
    // playlist" is refused instead of storing a song that can no longer be found.
    home().play(0, 3);
    ASSERT_TRUE(test::waitUntil([&] { return app->player().hasTrack(); }, 5000));
    // Deleting the file makes the library drop the song after a rescan, which can take up to 20 s.
    ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("Music/Ann/First/one.mp3"))));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return !app->librarySource().checkItemAddedToLibrary(QStringLiteral("Morning Light"));
        },
        20000));
    // The playing song has left the library, so no picker is made and the window shows the "Unable
    // to Add" alert instead.
    EXPECT_EQ(context->pickerForCurrentSong(), nullptr);
    ASSERT_TRUE(opened("alert"));
    EXPECT_EQ(window->findChild<QObject*>(QStringLiteral("alert"))->property("title").toString(),
              QStringLiteral("Unable to Add"));
    // Row 0 still holds a song whose file is in the folder, so a picker is made for it.
    std::unique_ptr<AddToPlaylistPicker> kept(context->pickerForLibrarySong(0, 0));
    EXPECT_TRUE(kept) << "a song the library holds may still be added";
}

/// The window over music folders that are not there.
class WindowNoLibraryTest : public test::WindowTest {
protected:
    void SetUp() override {
        // Two unreadable folders, separated by a colon; the home screen lists both as tried.
        qputenv("TONEWELL_MUSIC_LIBRARY", "/nonexistent/music:/nonexistent/more");
        WindowTest::SetUp();
    }
    void TearDown() override {
        WindowTest::TearDown();
        qunsetenv("TONEWELL_MUSIC_LIBRARY");
    }
};

TEST_F(WindowNoLibraryTest, HomeShowsTheFoldersItTriedWhenNoneCanBeRead) {
    // With no readable folder, the permission view replaces the song list.
    EXPECT_TRUE(item("libraryPermissionView")->isVisible());
    EXPECT_FALSE(item("allSongsList")->isVisible());
    EXPECT_EQ(item("libraryFoldersTried")->property("count").toInt(), 2);
    grab(QStringLiteral("home-permission-phone"));
}

} // namespace
} // namespace tonewell
