/*
 * Checks the window's list screens: playlists, the downloads list, favourites, deleting songs,
 * very large data and a dropped file. Most steps click row menus as a user would. The helpers
 * import generated tones through DirectoryManager, read playlist entries back from the store, find
 * delegates in the visual tree, and wait for popups to hide or items to stop moving. PICK waits
 * for the menu button to settle before clicking it, then waits for the entry to settle before
 * clicking that. Each test sets up the store directly, acts through the window, then checks both
 * the views and the stored data.
 */
#include "WindowFixture.h"
#include "ui/DeletePlaylistAlert.h"
#include "ui/PlaylistScreens.h"

#include <QElapsedTimer>
#include <QMimeData>

namespace tonewell {
namespace {

using test::WindowTest;

// Converts each C string from UTF-8, so expected entries can be compared as a QStringList.
QStringList texts(std::initializer_list<const char*> items) {
    QStringList result;
    for (const char* item : items)
        result << QString::fromUtf8(item);
    return result;
}

/// A generated tone copied into "Music", as an import does.
void addMusicFile(DirectoryManager& directories, const QTemporaryDir& home, const QString& name) {
    // The WAV is written into the temporary home and then copied into Music, as an import does. A
    // failed copy stops this helper and reports the error text.
    const QString path = home.filePath(name);
    test::writeWav(path, {44100, 2}, test::sine({44100, 2}, 3.0, 440, 0.2));
    QString error;
    ASSERT_TRUE(directories.copyIntoMusic(path, &error)) << error.toStdString();
}

QStringList entryTitles(LibraryStore& store, const Playlist& playlist) {
    QStringList titles;
    // Gives each entry's songID, or an empty string when it has none. For the files imported here
    // it holds the file name, as the expected lists show.
    for (const PlaylistEntry& entry : store.songsOfPlaylist(playlist))
        titles << entry.songID.value_or(QString());
    return titles;
}

// Depth-first search through child items, returning the first item whose object name matches.
QQuickItem* findVisualItem(QQuickItem* root, const QString& name) {
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findVisualItem(child, name))
            return found;
    return nullptr;
}

/// Waits for the item named `name` to be made (a view makes its delegates at its next polish).
QQuickItem* waitForItem(QQuickWindow* window, const char* name) {
    QQuickItem* found = nullptr;
    // The wait's own result is ignored; a null return after 5 s means the item never appeared.
    test::waitUntil(
        [&] {
            found = findVisualItem(window->contentItem(), QString::fromLatin1(name));
            return found != nullptr;
        },
        5000);
    return found;
}

// True once the popup reports itself invisible within 5 s.
bool hidden(QObject* popup) {
    return test::waitUntil([&] { return !popup->property("visible").toBool(); }, 5000);
}

/// Waits until the item named `name` stands still: a sheet that has just opened may still be
/// moving on a threaded render loop, and a click aimed at a moving button misses it.
bool settled(QQuickWindow* window, const char* name) {
    // Starts far from any real position, so the first sighting always resets the timer.
    QPointF last(-1e9, -1e9);
    QElapsedTimer still;
    return test::waitUntil(
        [&] {
            QQuickItem* found = findVisualItem(window->contentItem(), QString::fromLatin1(name));
            if (!found || !found->isVisible())
                return false;
            const QPointF at = found->mapToScene(QPointF(0, 0));
            // The first pass, or any move, restarts the timer. The item counts as settled once it
            // holds one position for 100 ms. A sheet sliding up keeps resetting the timer until
            // its last frame, and 100 ms later the wait succeeds.
            if (at != last || !still.isValid()) {
                last = at;
                still.start();
            }
            return still.elapsed() >= 100;
        },
        5000);
}

/// Opens the row menu `menuButton` and picks its item `entry`.
#define PICK(menuButton, entry)                                                                    \
    do {                                                                                           \
        ASSERT_TRUE(settled(window, menuButton)) << menuButton;                                    \
        click(menuButton);                                                                         \
        ASSERT_TRUE(settled(window, entry)) << "the menu did not open: " << entry;                 \
        click(entry);                                                                              \
    } while (false)

TEST_F(WindowTest, APlaylistsSongPlaysThePlaylistAndLeavesItFromItsMenu) {
    // Three tones go into a playlist; then C.wav is deleted from disk, so its row still shows but
    // as unavailable.
    for (const char* name : {"A.wav", "B.wav", "C.wav"})
        addMusicFile(app->directoryManager(), home, QString::fromLatin1(name));
    LibraryStore& store = app->libraryStore();
    store.createPlaylist(QStringLiteral("Mix"));
    const Playlist mix = store.fetchPlaylists()[0];
    QList<TrackRef> songs;
    for (const char* name : {"A.wav", "B.wav", "C.wav"})
        songs << app->directoryManager().trackForFileName(QString::fromLatin1(name));
    store.addTracksToPlaylist(mix, songs);
    // A song whose file went since.
    ASSERT_TRUE(QFile::remove(*app->directoryManager().findFile(QStringLiteral("C.wav"))));

    click("tab1");
    click("playlist0");
    ASSERT_TRUE(opened("playlistSheet"));
    QQuickItem* list = item("playlistSongs");
    ASSERT_TRUE(test::waitUntil([&] { return list->property("count").toInt() == 3; }, 5000));
    // The missing file's row is drawn below full opacity, while a present file's row is fully
    // opaque.
    EXPECT_LT(item("playlistSongTitle2")->parentItem()->opacity(), 1.0) << "C.wav is gone";
    EXPECT_EQ(item("playlistSongTitle0")->parentItem()->opacity(), 1.0);

    // Tapping row 1 plays B.wav with all three rows as the queue, named after the playlist, and
    // the sheet closes.
    click("playlistSong1");
    ASSERT_TRUE(test::waitUntil([&] { return item("playerPage")->isVisible(); }, 5000));
    ASSERT_TRUE(hidden(window->findChild<QObject*>(QStringLiteral("playlistSheet"))));
    EXPECT_EQ(app->player().title(), QStringLiteral("B.wav"));
    EXPECT_TRUE(app->player().isPlaying());
    EXPECT_EQ(app->playQueue().globalTracksArray.size(), 3);
    EXPECT_EQ(app->playQueue().playingPlaylistName, QStringLiteral("Mix"));
    // The playlist that plays is kept from deletion.
    std::unique_ptr<DeletePlaylistAlert> alert(context->playlists()->newDeleteAlert(0));
    EXPECT_TRUE(alert->isPlaying());
    // The player shrinks to its mini form so the playlist tile can be clicked again.
    click("closeToMini");

    // A song that does not play leaves the playlist; the one that plays closes the player.
    click("playlist0");
    ASSERT_TRUE(opened("playlistSheet"));
    PICK("playlistSongMenu0", "removePlaylistSong0");
    // Removing row 0 (A.wav, not playing) leaves B and C, and the player keeps its track.
    EXPECT_EQ(entryTitles(store, mix), texts({"B.wav", "C.wav"}));
    ASSERT_TRUE(test::waitUntil([&] { return list->property("count").toInt() == 2; }, 5000));
    EXPECT_TRUE(app->player().hasTrack());
    // The new row 0 is B.wav, the playing song. Removing it stops the player and hides the mini
    // player.
    PICK("playlistSongMenu0", "removePlaylistSong0");
    EXPECT_EQ(entryTitles(store, mix), texts({"C.wav"}));
    EXPECT_FALSE(app->player().hasTrack());
    EXPECT_FALSE(item("miniPlayer")->isVisible());
}

TEST_F(WindowTest, ADownloadGoesIntoAPlaylistFromItsMenuWithTheThreeOutcomes) {
    addMusicFile(app->directoryManager(), home, QStringLiteral("Song.wav"));
    LibraryStore& store = app->libraryStore();
    store.createPlaylist(QStringLiteral("Mix"));
    click("tab2");
    QQuickItem* files = item("musicFileList");
    // The downloads list shows the single imported file before any menu is used.
    ASSERT_TRUE(test::waitUntil([&] { return files->property("count").toInt() == 1; }, 5000));
    auto* sheet = window->findChild<QObject*>(QStringLiteral("addToPlaylistSheet"));
    ASSERT_TRUE(sheet);

    // Added: the indicator, and the sheet closes by itself.
    PICK("musicFileMenu0", "addMusicFileToPlaylist0");
    ASSERT_TRUE(opened("addToPlaylistSheet"));
    QQuickItem* playlists = item("pickerPlaylists");
    ASSERT_TRUE(test::waitUntil([&] { return playlists->property("count").toInt() == 1; }, 5000));
    grab(QStringLiteral("add-to-playlist-phone"));
    // Choosing the playlist adds the song, shows the "Added" indicator and closes the sheet by
    // itself.
    click("pickPlaylist0");
    ASSERT_TRUE(test::waitUntil([&] { return item("indicator")->isVisible(); }, 5000));
    EXPECT_EQ(item("indicatorText")->property("text").toString(),
              QStringLiteral("Added to Playlist."));
    ASSERT_TRUE(hidden(sheet));
    EXPECT_EQ(entryTitles(store, store.fetchPlaylists()[0]), texts({"Song.wav"}));

    // Already there: the alert, whose "OK" closes the sheet; nothing is added twice.
    PICK("musicFileMenu0", "addMusicFileToPlaylist0");
    ASSERT_TRUE(opened("addToPlaylistSheet"));
    // Adding the same song again opens an alert with a title and no message. Its OK closes the
    // sheet too, and the playlist still holds one entry.
    click("pickPlaylist0");
    ASSERT_TRUE(opened("pickerAlert"));
    auto* alert = window->findChild<QObject*>(QStringLiteral("pickerAlert"));
    EXPECT_EQ(alert->property("title").toString(),
              QStringLiteral("This song is already in your playlist."));
    EXPECT_FALSE(item("pickerAlertText")->isVisible()) << "the alert has no message";
    EXPECT_EQ(item("pickerAlertOk")->property("text").toString(), QStringLiteral("OK"));
    click("pickerAlertOk");
    ASSERT_TRUE(hidden(sheet));
    EXPECT_EQ(entryTitles(store, store.fetchPlaylists()[0]), texts({"Song.wav"}));

    // A new playlist from the sheet takes the song at once.
    PICK("musicFileMenu0", "addMusicFileToPlaylist0");
    ASSERT_TRUE(opened("addToPlaylistSheet"));
    // Creating "Road" from the sheet adds the song to it at once. It comes second in the store's
    // playlist order.
    click("pickerNewPlaylist");
    ASSERT_TRUE(opened("pickerCreateDialog"));
    click("pickerPlaylistName");
    for (const char key : std::string_view("Road"))
        QTest::keyClick(window, key);
    click("pickerCreateConfirm");
    ASSERT_TRUE(hidden(sheet));
    ASSERT_EQ(store.fetchPlaylists().size(), 2);
    EXPECT_EQ(store.fetchPlaylists()[1].playlistName, QStringLiteral("Road"));
    EXPECT_EQ(entryTitles(store, store.fetchPlaylists()[1]), texts({"Song.wav"}));

    // Nothing to add (the player page's entry with nothing playing): "Failed", and the sheet
    // stays for another choice.
    ASSERT_FALSE(app->player().hasTrack());
    // Opens the sheet for the current song while nothing plays, so there is nothing to add.
    // Choosing a playlist then gives "Failed" with a message, and OK closes only the alert.
    QMetaObject::invokeMethod(sheet, "showForCurrentSong");
    ASSERT_TRUE(opened("addToPlaylistSheet"));
    click("pickPlaylist0");
    ASSERT_TRUE(opened("pickerAlert"));
    EXPECT_EQ(alert->property("title").toString(), QStringLiteral("Failed"));
    EXPECT_EQ(item("pickerAlertText")->property("text").toString(),
              QStringLiteral("Select at least one song to add to playlist."));
    click("pickerAlertOk");
    ASSERT_TRUE(hidden(alert));
    EXPECT_TRUE(sheet->property("visible").toBool());
    EXPECT_EQ(entryTitles(store, store.fetchPlaylists()[0]), texts({"Song.wav"}));
}

TEST_F(WindowTest, AFavouriteLeavesTheFavouritesFromItsMenu) {
    // Both files are imported and marked as favourites before the favourites sheet is opened.
    for (const char* name : {"Fav One.wav", "Fav Two.wav"}) {
        addMusicFile(app->directoryManager(), home, QString::fromLatin1(name));
        app->libraryStore().addFavourite(
            *app->directoryManager().trackForFileName(QString::fromLatin1(name)));
    }
    click("tab1");
    click("favouritesTile");
    ASSERT_TRUE(opened("favouritesSheet"));
    QQuickItem* songs = item("favouriteSongs");
    ASSERT_TRUE(test::waitUntil([&] { return songs->property("count").toInt() == 2; }, 5000));

    // Removing row 0 deletes Fav One.wav from the store, leaves Fav Two.wav, and shows the
    // indicator.
    PICK("favouriteMenu0", "removeFavourite0");
    ASSERT_TRUE(test::waitUntil([&] { return item("indicator")->isVisible(); }, 5000));
    EXPECT_EQ(item("indicatorText")->property("text").toString(),
              QStringLiteral("Removed from Favorites."));
    const QList<Favourite> left = app->libraryStore().fetchFavourites();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].songName, QStringLiteral("Fav Two.wav"));
    EXPECT_TRUE(test::waitUntil([&] { return songs->property("count").toInt() == 1; }, 5000));
}

TEST_F(WindowTest, DeletingADownloadAsksRefusesThePlayingSongAndLeavesThePlaylists) {
    for (const char* name : {"Alpha.wav", "Beta.wav"})
        addMusicFile(app->directoryManager(), home, QString::fromLatin1(name));
    LibraryStore& store = app->libraryStore();
    store.createPlaylist(QStringLiteral("Mix"));
    store.createPlaylist(QStringLiteral("Road"));
    const TrackRef alpha = app->directoryManager().trackForFileName(QStringLiteral("Alpha.wav"));
    const TrackRef beta = app->directoryManager().trackForFileName(QStringLiteral("Beta.wav"));
    // Alpha is in both playlists and Beta only in Mix, so deleting Alpha must empty Road and leave
    // Beta alone in Mix.
    store.addTracksToPlaylist(store.fetchPlaylists()[0], {alpha, beta});
    store.addTracksToPlaylist(store.fetchPlaylists()[1], {alpha});

    click("tab2");
    QQuickItem* files = item("musicFileList");
    ASSERT_TRUE(test::waitUntil([&] { return files->property("count").toInt() == 2; }, 5000));
    // The row: the name without its extension, the duration and the size as the list writes
    // them (3 s of float stereo at 44.1 kHz).
    EXPECT_EQ(item("musicFileTitle0")->property("text").toString(), QStringLiteral("Alpha"));
    EXPECT_TRUE(test::waitUntil(
        [&] { return item("musicFileDuration0")->property("text").toString() == u" 0: 3"; }, 5000));
    // 3 s × 44100 × 2 channels × 4 bytes is 1,058,400 bytes of samples. Divided by 1,048,576 that
    // gives about 1.009, shown as "1.01mb". The duration pads minutes and seconds to two
    // characters with spaces.
    EXPECT_EQ(item("musicFileSize0")->property("text").toString(), QStringLiteral("1.01mb"));

    // Beta.wav starts playing, so the request to delete it below must be refused.
    click("musicFile1");
    ASSERT_EQ(app->player().title(), QStringLiteral("Beta.wav"));
    click("closeToMini");

    auto* dialog = window->findChild<QObject*>(QStringLiteral("deleteSongDialog"));
    ASSERT_TRUE(dialog);
    PICK("musicFileMenu1", "deleteMusicFile1");
    ASSERT_TRUE(opened("deleteSongDialog"));
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Delete Song"));
    EXPECT_EQ(item("deleteSongMessage")->property("text").toString(),
              QStringLiteral("Are you sure to delete this song? This cannot be undone."));
    EXPECT_EQ(item("deleteSongButton0")->property("text").toString(), QStringLiteral("Delete"));
    EXPECT_EQ(item("deleteSongButton1")->property("text").toString(), QStringLiteral("Cancel"));
    grab(QStringLiteral("downloads-delete-phone"));
    // Delete on the playing song turns the same dialog into an "Attention" notice whose first
    // button reads Close, and the file stays in Music.
    click("deleteSongButton0");
    ASSERT_TRUE(test::waitUntil(
        [&] { return dialog->property("title").toString() == u"Attention"; }, 5000));
    EXPECT_EQ(item("deleteSongMessage")->property("text").toString(),
              QStringLiteral("Cannot delete song while it is playing."));
    ASSERT_TRUE(test::waitUntil(
        [&] { return item("deleteSongButton0")->property("text").toString() == u"Close"; }, 5000));
    click("deleteSongButton0");
    ASSERT_TRUE(hidden(dialog));
    EXPECT_TRUE(app->directoryManager().findFile(QStringLiteral("Beta.wav")));

    // Cancel keeps the file; Delete takes it from Music, the queue and both playlists.
    PICK("musicFileMenu0", "deleteMusicFile0");
    ASSERT_TRUE(opened("deleteSongDialog"));
    // Button 1 is Cancel; it closes the dialog and keeps Alpha.wav.
    click("deleteSongButton1");
    ASSERT_TRUE(hidden(dialog));
    EXPECT_TRUE(app->directoryManager().findFile(QStringLiteral("Alpha.wav")));
    PICK("musicFileMenu0", "deleteMusicFile0");
    ASSERT_TRUE(opened("deleteSongDialog"));
    // Deleting Alpha removes the file, its list row, its entries in both playlists and its place
    // in the queue, while Beta keeps playing.
    click("deleteSongButton0");
    ASSERT_TRUE(hidden(dialog));
    EXPECT_FALSE(app->directoryManager().findFile(QStringLiteral("Alpha.wav")));
    EXPECT_TRUE(test::waitUntil([&] { return files->property("count").toInt() == 1; }, 5000));
    EXPECT_EQ(entryTitles(store, store.fetchPlaylists()[0]), texts({"Beta.wav"}));
    EXPECT_TRUE(entryTitles(store, store.fetchPlaylists()[1]).isEmpty());
    ASSERT_EQ(app->playQueue().globalTracksArray.size(), 1);
    EXPECT_EQ(app->playQueue().globalTracksArray[0]->title, QStringLiteral("Beta.wav"));
    EXPECT_TRUE(app->player().hasTrack());
}

TEST_F(WindowTest, HundredsOfPlaylistsATenThousandSongPlaylistAndLongTitlesShowInViews) {
    // A 1000-character title serves as both the big playlist's name and its first song's name.
    const QString longTitle = QString(1000, u'x');
    {
        // Written by another store on the same file, in one transaction; the window's store
        // follows it as it does another process's changes.
        LibraryStore writer(app->paths().dataDir + QStringLiteral("/Tunebay-Migrated.sqlite"),
                            &app->directoryManager());
        ASSERT_TRUE(writer.openFailure().isEmpty()) << writer.openFailure().toStdString();
        // One playlist of 10,000 entries, then 299 more for 300 in all. saveContext commits them
        // together.
        const Playlist big = writer.insertPlaylist(longTitle, 0);
        for (int i = 0; i < 10000; ++i)
            writer.insertPlaylistEntry(big, i == 0 ? longTitle : QStringLiteral("Song %1").arg(i),
                                       i);
        for (int i = 1; i < 300; ++i)
            writer.insertPlaylist(QStringLiteral("Playlist %1").arg(i), i);
        QString error;
        ASSERT_TRUE(writer.saveContext(&error)) << error.toStdString();
    }
    click("tab1");
    QQuickItem* list = item("playlistList");
    // The window's store picks up the other writer's changes; the wait allows up to 10 s for all
    // 300 rows.
    ASSERT_TRUE(test::waitUntil([&] { return list->property("count").toInt() == 300; }, 10000));
    QQuickItem* name = waitForItem(window, "playlistTitle0");
    ASSERT_TRUE(name);
    // The long name is elided to fit, so the title's width stays within the window's.
    EXPECT_TRUE(name->property("truncated").toBool());
    EXPECT_LE(name->width(), window->width());

    click("playlist0");
    ASSERT_TRUE(opened("playlistSheet"));
    QQuickItem* songs = item("playlistSongs");
    // The sheet's view must report all 10,000 songs, including the long-titled first row.
    ASSERT_TRUE(test::waitUntil([&] { return songs->property("count").toInt() == 10000; }, 10000));
    QQuickItem* songTitle = waitForItem(window, "playlistSongTitle0");
    ASSERT_TRUE(songTitle);
    EXPECT_TRUE(songTitle->property("truncated").toBool());
    EXPECT_TRUE(item("playlistSheetTitle")->property("truncated").toBool());
    // A view makes delegates for what shows, not for every row.
    EXPECT_LT(songs->property("contentItem").value<QQuickItem*>()->childItems().size(), 100);
}

TEST_F(WindowTest, AFileDroppedOnTheWindowThatIsNotAudioIsRefusedWithTheImportsMessage) {
    const QString text = home.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not audio\n");
    }
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(text)});
    // A real drag arrives as enter, move and drop events; all three are sent to the window's
    // centre with the same data.
    const QPoint centre(window->width() / 2, window->height() / 2);
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);

    // The refusal appears as an alert naming the file. Nothing is copied into Music, and the
    // window switches to the Downloads tab, index 2.
    ASSERT_TRUE(opened("alert"));
    const QString message = item("alertText")->property("text").toString();
    EXPECT_TRUE(message.contains(u"notes.txt")) << message.toStdString();
    EXPECT_FALSE(app->directoryManager().findFile(QStringLiteral("notes.txt")));
    EXPECT_EQ(window->property("currentTab").toInt(), 2) << "the Downloads tab shows";
}

} // namespace
} // namespace tonewell
