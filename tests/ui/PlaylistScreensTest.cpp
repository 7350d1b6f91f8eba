/*
 * Tests the playlist dialogs and screens against a real LibraryStore opened on a fresh SQLite file
 * in a temporary folder. A DirectoryManager rooted at a Documents folder beside that file is
 * passed to the store. The dialogs covered are create, rename, delete and add-to-playlist, and
 * each test checks both the ScreenMessage a dialog returns and what the store holds afterwards. Qt
 * signals are observed with QSignalSpy. The picker's delayed close is awaited through the spy's
 * event loop. The favourites screen is given a lookup function, so the test controls which
 * favourites resolve to library songs.
 */
#include "ui/PlaylistScreens.h"

#include "store/DirectoryManager.h"
#include "store/LibraryStore.h"
#include "support/TestAudio.h"
#include "ui/AddToPlaylistPicker.h"
#include "ui/CreatePlaylistDialog.h"
#include "ui/DeletePlaylistAlert.h"
#include "ui/FavouritesScreen.h"
#include "ui/RenamePlaylistDialog.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace tonewell {

// This overload sits in the tonewell namespace, so argument-dependent lookup lets googletest find
// it when a ScreenMessage comparison fails. It prints the kind, then title, message and buttons
// joined by "/". Example: alert {Failed | Select at least one song to add to playlist. | OK}.
void PrintTo(const ScreenMessage& m, std::ostream* os) {
    *os << (m.kind == ScreenMessage::Kind::alert ? "alert" : "indicator") << " {"
        << m.title.toStdString() << " | " << m.message.toStdString() << " | "
        << m.buttons.join(u'/').toStdString() << '}';
}

namespace {

using Kind = ScreenMessage::Kind;

/// A real store on a fresh file, with its documents folder beside it.
class PlaylistScreensTest : public testing::Test {
protected:
    // These asserts stop the test early if the temporary folder could not be made or the store
    // failed to open. In that case the store's failure text is shown.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(store.openFailure().isEmpty()) << store.openFailure().toStdString();
    }

    /// A library song: no file, so no copies are involved.
    static TrackRef song(const QString& title, std::optional<QString> artist = std::nullopt) {
        // The track is built with no URL, library as its source status and localFile as its asset
        // kind. The store therefore has no file to copy when the track is added or favourited.
        return std::make_shared<Track>(title, std::move(artist), std::nullopt, QString(),
                                       std::nullopt, std::nullopt, std::nullopt,
                                       PlayerSourceStatus::library, AssetKind::localFile, false);
    }

    // This relies on fetchPlaylists listing playlists by order, with a new playlist appended last.
    // Creating "First" and then another gives orders 0 and 1, and the second one is returned here.
    Playlist makePlaylist(const QString& name) {
        store.createPlaylist(name);
        return store.fetchPlaylists().last();
    }

    QStringList names() {
        QStringList result;
        for (const Playlist& p : store.fetchPlaylists())
            result << p.playlistName.value_or(QStringLiteral("<none>"));
        return result;
    }

    // Each entry is rendered as "songOrder songID". In these tests the songID is the song's title,
    // so two songs "a" and "b" added in that order read "0 a" and "1 b".
    QStringList entries(const Playlist& playlist) {
        QStringList result;
        for (const PlaylistEntry& s : store.songsOfPlaylist(playlist))
            result << QStringLiteral("%1 %2").arg(s.songOrder).arg(s.songID.value_or(QString()));
        return result;
    }

    // Declaration order matters. The temporary folder must exist before the directory manager and
    // store are built from paths inside it, and the store keeps a pointer to the directory
    // manager.
    QTemporaryDir dir;
    DirectoryManager directories{dir.filePath(QStringLiteral("Documents"))};
    LibraryStore store{dir.filePath(QStringLiteral("store.sqlite")), &directories};
};

// Zero gives "No Songs", one gives the singular, and any other count gives the number and "Songs".
// The 1000 case shows that the number is printed without grouping separators.
TEST_F(PlaylistScreensTest, SongCountTexts) {
    const struct {
        qsizetype count;
        const char16_t* text;
    } cases[] = {{0, u"No Songs"}, {1, u"1 Song"}, {2, u"2 Songs"}, {1000, u"1000 Songs"}};
    for (const auto& c : cases)
        EXPECT_EQ(PlaylistScreens::songCountText(c.count), QString::fromUtf16(c.text)) << c.count;
    EXPECT_EQ(PlaylistScreens::favouritesTileTitle, QStringLiteral("Favorites"));
}

// A name counts as blank if it holds only white space, including line breaks, tabs and the
// no-break space U+00A0. One visible character anywhere enables Create.
TEST_F(PlaylistScreensTest, CreateIsEnabledOnlyForANameWithMoreThanWhiteSpace) {
    CreatePlaylistDialog dialog(store);
    EXPECT_EQ(CreatePlaylistDialog::title, QStringLiteral("Create Playlist"));
    EXPECT_EQ(CreatePlaylistDialog::placeholder, QStringLiteral("Enter a playlist name."));
    EXPECT_EQ(CreatePlaylistDialog::createButton, QStringLiteral("Create"));
    EXPECT_FALSE(dialog.isCreateEnabled());

    const struct {
        const char16_t* text;
        bool enabled;
    } cases[] = {{u"", false},       {u"   ", false}, {u"\n\r\t \n", false},
                 {u"\u00a0", false}, {u"a", true},    {u" \n x \t", true}};
    for (const auto& c : cases) {
        dialog.setText(QString::fromUtf16(c.text));
        EXPECT_EQ(dialog.isCreateEnabled(), c.enabled) << QString::fromUtf16(c.text).toStdString();
    }

    // create on a blank name yields no playlist and writes nothing, even when called directly with
    // the button disabled.
    dialog.setText(QStringLiteral("\n  "));
    EXPECT_FALSE(dialog.create().playlist);
    EXPECT_TRUE(store.fetchPlaylists().isEmpty());
}

TEST_F(PlaylistScreensTest, CreateStoresTheTrimmedNameAtTheEnd) {
    makePlaylist(QStringLiteral("First"));
    CreatePlaylistDialog dialog(store);
    QSignalSpy created(&dialog, &CreatePlaylistDialog::created);
    dialog.setText(QStringLiteral("\t Road \"trip\" 100% \n"));
    const CreatePlaylistResult result = dialog.create();

    ASSERT_TRUE(result.playlist);
    EXPECT_EQ(result.playlist->playlistName, QStringLiteral("Road \"trip\" 100%"));
    EXPECT_EQ(result.playlist->order, 1);
    EXPECT_FALSE(result.added);
    EXPECT_EQ(created.count(), 1);
    EXPECT_EQ(names(),
              (QStringList{QStringLiteral("First"), QStringLiteral("Road \"trip\" 100%")}));
}

// When the dialog is attached to a picker, creating the playlist also adds the picker's songs at
// once. The songs keep the picker's order. The picker emits messageShown once, and the dialog
// returns the same indicator as result.added.
TEST_F(PlaylistScreensTest, CreateFromThePickerAddsTheSelectionAtOnce) {
    AddToPlaylistPicker picker(store, {song(QStringLiteral("a")), song(QStringLiteral("b"))});
    QSignalSpy shown(&picker, &AddToPlaylistPicker::messageShown);
    CreatePlaylistDialog dialog(store, &picker);
    dialog.setText(QStringLiteral("New"));
    const CreatePlaylistResult result = dialog.create();

    ASSERT_TRUE(result.playlist);
    ASSERT_TRUE(result.added);
    EXPECT_EQ(result.added->kind, Kind::indicator);
    EXPECT_EQ(result.added->title, QStringLiteral("Added to Playlist."));
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(entries(*result.playlist),
              (QStringList{QStringLiteral("0 a"), QStringLiteral("1 b")}));
}

// The dialog opens with the current name already filled in, so Done is enabled before anything is
// typed.
TEST_F(PlaylistScreensTest, RenameStartsWithTheNameAndStoresTheTextAsTyped) {
    makePlaylist(QStringLiteral("Other"));
    const Playlist playlist = makePlaylist(QStringLiteral("Old"));
    RenamePlaylistDialog dialog(store, playlist);
    EXPECT_EQ(RenamePlaylistDialog::title, QStringLiteral("Rename!"));
    EXPECT_EQ(RenamePlaylistDialog::message, QStringLiteral("Enter a new name for this playlist"));
    EXPECT_EQ(RenamePlaylistDialog::placeholder, QStringLiteral("Enter a playlist name"));
    EXPECT_EQ(RenamePlaylistDialog::doneButton, QStringLiteral("Done"));
    EXPECT_EQ(dialog.text(), QStringLiteral("Old"));
    EXPECT_TRUE(dialog.isDoneEnabled());

    // An empty name disables Done, and done() refuses and leaves both playlists unchanged.
    dialog.setText(QString());
    EXPECT_FALSE(dialog.isDoneEnabled());
    EXPECT_FALSE(dialog.done());
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Other"), QStringLiteral("Old")}));

    QSignalSpy renamed(&dialog, &RenamePlaylistDialog::renamed);
    // Unlike create, rename keeps the text untrimmed. The renamed playlist keeps its place after
    // "Other".
    dialog.setText(QStringLiteral("  spaced  "));
    EXPECT_TRUE(dialog.isDoneEnabled());
    EXPECT_TRUE(dialog.done());
    EXPECT_EQ(renamed.count(), 1);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Other"), QStringLiteral("  spaced  ")}));
}

TEST_F(PlaylistScreensTest, DeleteAsksFirstAndRefusesThePlayingPlaylist) {
    makePlaylist(QStringLiteral("A"));
    const Playlist b = makePlaylist(QStringLiteral("B"));

    // The alert compares the playing name with the target's name. Here they match ("B"), so the
    // alert is only informational, offers OK alone, and confirm refuses.
    DeletePlaylistAlert playing(store, b, QStringLiteral("B"));
    EXPECT_EQ(playing.prompt(),
              (ScreenMessage{Kind::alert,
                             QStringLiteral("Attention"),
                             QStringLiteral("Can not delete playlist as it contains a song "
                                            "which is playing."),
                             {QStringLiteral("OK")}}));
    EXPECT_FALSE(playing.confirm());
    EXPECT_EQ(names(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));

    // Another playlist playing, or none, blocks nothing.
    for (const std::optional<QString>& playingName :
         {std::optional<QString>(QStringLiteral("B")), std::optional<QString>()}) {
        // The first pass deletes "A" while "B" is playing. The second pass finds "B" at the front
        // and deletes it with nothing playing, which leaves the store empty.
        const Playlist target = store.fetchPlaylists().front();
        DeletePlaylistAlert alert(store, target, playingName);
        EXPECT_EQ(alert.prompt(),
                  (ScreenMessage{Kind::alert,
                                 QStringLiteral("Are you sure you want to delete this playlist?"),
                                 {},
                                 {QStringLiteral("Delete Playlist"), QStringLiteral("Cancel")}}));
        QSignalSpy deleted(&alert, &DeletePlaylistAlert::deleted);
        EXPECT_TRUE(alert.confirm());
        EXPECT_EQ(deleted.count(), 1);
    }
    EXPECT_TRUE(store.fetchPlaylists().isEmpty());
}

TEST_F(PlaylistScreensTest, AddingNothingFailsAndTouchesNothing) {
    const Playlist playlist = makePlaylist(QStringLiteral("P"));
    // The picker is built with an empty selection.
    AddToPlaylistPicker picker(store, {});
    QSignalSpy closed(&picker, &AddToPlaylistPicker::closeRequested);
    EXPECT_EQ(picker.addTo(playlist),
              (ScreenMessage{Kind::alert,
                             QStringLiteral("Failed"),
                             QStringLiteral("Select at least one song to add to playlist."),
                             {QStringLiteral("OK")}}));
    // Acknowledging the failure alert does not close the picker. Waiting three close delays
    // without a closeRequested signal shows that no close was scheduled.
    picker.acknowledgeAlert();
    EXPECT_FALSE(closed.wait(AddToPlaylistPicker::closeDelayMs * 3));
    EXPECT_TRUE(entries(playlist).isEmpty());
}

TEST_F(PlaylistScreensTest, AddingNewSongsShowsTheIndicatorThenClosesThePicker) {
    const Playlist playlist = makePlaylist(QStringLiteral("P"));
    AddToPlaylistPicker picker(store, {song(QStringLiteral("a")), song(QStringLiteral("b"))});
    QSignalSpy closed(&picker, &AddToPlaylistPicker::closeRequested);
    // Adding only new songs returns an indicator with no message or buttons. The close is
    // scheduled, not immediate.
    const ScreenMessage shown = picker.addTo(playlist);
    EXPECT_EQ(shown,
              (ScreenMessage{Kind::indicator, QStringLiteral("Added to Playlist."), {}, {}}));
    EXPECT_EQ(closed.count(), 0); // the indicator shows first
    // The spy's wait runs the event loop until the delayed closeRequested arrives, or until 5000
    // ms pass.
    EXPECT_TRUE(closed.wait(5000));
    EXPECT_EQ(entries(playlist), (QStringList{QStringLiteral("0 a"), QStringLiteral("1 b")}));
}

TEST_F(PlaylistScreensTest, AddingSongsAlreadyThereAddsTheOthersAndAlerts) {
    const Playlist playlist = makePlaylist(QStringLiteral("P"));
    // The playlist already holds "old" by "X", so the picker's copy of it is a duplicate.
    store.addTracksToPlaylist(playlist, {song(QStringLiteral("old"), QStringLiteral("X"))});

    AddToPlaylistPicker picker(store, {song(QStringLiteral("new1")),
                                       song(QStringLiteral("old"), QStringLiteral("X")),
                                       song(QStringLiteral("new2"))});
    QSignalSpy closed(&picker, &AddToPlaylistPicker::closeRequested);
    // The two new songs are still added in picker order after the existing entry, the duplicate is
    // skipped, and the duplicate alert is returned.
    EXPECT_EQ(picker.addTo(playlist),
              (ScreenMessage{Kind::alert,
                             QStringLiteral("This song is already in your playlist."),
                             {},
                             {QStringLiteral("OK")}}));
    EXPECT_EQ(entries(playlist), (QStringList{QStringLiteral("0 old"), QStringLiteral("1 new1"),
                                              QStringLiteral("2 new2")}));
    // The alert stays until its button is pressed.
    EXPECT_FALSE(closed.wait(AddToPlaylistPicker::closeDelayMs * 3));
    // Pressing OK closes the picker synchronously, so closeRequested has already fired without
    // waiting.
    picker.acknowledgeAlert();
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(PlaylistScreensTest, FavouritesShowFilesFromMusicAndSongsFromTheLibrary) {
    // Two real WAV files are written into the music folder, and one of them is deleted again after
    // it has been favourited.
    const QString music = directories.ensureMusicFolder();
    const AudioFormat format{44100, 2};
    test::writeWav(music + QStringLiteral("/kept.wav"), format, test::sine(format, 0.2, 440, 0.5));
    test::writeWav(music + QStringLiteral("/gone.wav"), format, test::sine(format, 0.2, 440, 0.5));

    // There are four favourites: two library songs, one of which the lookup will not find, and two
    // music files, one of which goes missing from disk.
    store.addFavourite(*song(QStringLiteral("library song"), QStringLiteral("Band")));
    store.addFavourite(*directories.trackForFileName(QStringLiteral("kept.wav")));
    store.addFavourite(*directories.trackForFileName(QStringLiteral("gone.wav")));
    store.addFavourite(*song(QStringLiteral("not in library")));
    ASSERT_TRUE(QFile::remove(music + QStringLiteral("/gone.wav")));

    QStringList asked;
    const TrackRef librarySong = song(QStringLiteral("library song"), QStringLiteral("Band"));
    // The lookup records each query as "title/artist", with "-" for no artist. It returns a track
    // only for "library song" and a null TrackRef otherwise.
    FavouritesScreen screen(store, directories,
                            [&](const QString& title, const std::optional<QString>& artist) {
                                asked << title + u'/' + artist.value_or(QStringLiteral("-"));
                                return title == u"library song" ? librarySong : TrackRef();
                            });
    const QList<TrackRef> tracks = screen.tracks();

    // Two favourites are dropped: "not in library" because the lookup returned nothing, and
    // gone.wav because its file no longer exists. The rest come back in the order they were
    // favourited. The kept file is resolved through the directory manager as a file-sourced track
    // named after the file.
    ASSERT_EQ(tracks.size(), 2);
    EXPECT_EQ(tracks[0], librarySong);
    EXPECT_EQ(tracks[1]->title, QStringLiteral("kept.wav"));
    EXPECT_EQ(tracks[1]->playerSourceStatus, PlayerSourceStatus::file);
    // File favourites are never looked up in the library.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("library song/Band"),
                                  QStringLiteral("not in library/-")}));
}

} // namespace
} // namespace tonewell
