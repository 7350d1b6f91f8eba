/*
 * Tests the Downloads screen wired to a real DirectoryManager, LibraryStore and player page over a
 * fake engine, with a scripted source feeding the DownloadManager. Files come in through the
 * screen's own import and downloads through enqueue. Each test then reads the screen back through
 * its row model roles, badge, edit state and the alerts it returns. The lambda passed as the
 * network check reads networkUp when called, so a test can flip the flag between calls to
 * chooseImport.
 */
#include "ui/DownloadsScreen.h"

#include "import/DownloadManager.h"
#include "import/downloads/ScriptedDownloadSource.h"
#include "platform/defaults/QtPrinters.h"
#include "platform/defaults/UserDefaults.h"
#include "playback/PlayQueue.h"
#include "playback/PlayerBridge.h"
#include "playback/PlayerPage.h"
#include "store/DirectoryManager.h"
#include "store/LibraryStore.h"
#include "support/FakeEngine.h"
#include "support/TestAudio.h"
#include "ui/AddToPlaylistPicker.h"
#include "ui/DeleteDownloadAlert.h"
#include "ui/MusicFolderModel.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

using test::remote;

/// The Downloads screen on a real music folder and store, a scripted download source and the
/// player page on a scripted engine.
class DownloadsScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Set before any enqueue, so every download request goes to the scripted source.
        downloads.setDownloadSource(&source);
    }

    /// A short WAV brought in through the screen's file import.
    void importWav(const QString& name) {
        const AudioFormat format{44100, 2};
        const QString path = dir.filePath(name);
        test::writeWav(path, format, test::sine(format, 0.5, 440, 0.5));
        // importFiles returns its refusals, so an empty list means the WAV was accepted.
        EXPECT_EQ(screen.importFiles({path}), QStringList());
    }
    // Reads one data role of a row through the screen's model index.
    QVariant role(int row, int role) const { return screen.rows()->index(row).data(role); }
    QStringList names() const {
        QStringList result;
        // A trailing "…" marks a row whose PendingRole is true, so one comparison checks both
        // names and pending state.
        for (int row = 0; row < screen.rows()->rowCount(); ++row)
            result << role(row, MusicFolderModel::FileNameRole).toString() +
                          (role(row, MusicFolderModel::PendingRole).toBool() ? QStringLiteral("…")
                                                                             : QString());
        return result;
    }
    QStringList queueTitles() const {
        QStringList titles;
        // The play queue's global tracks show what the screen handed to the player.
        for (const TrackRef& track : queue.globalTracksArray)
            titles << track->title.value_or(QString());
        return titles;
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.plist"))};
    DefaultManager settings{defaults};
    // Music ends up under this Documents folder, which is inside the temporary dir like the
    // defaults file and the store.
    DirectoryManager directories{dir.filePath(QStringLiteral("Documents"))};
    LibraryStore store{dir.filePath(QStringLiteral("store.sqlite")), &directories};
    test::FakeEngine engine;
    PlayQueue queue;
    PlayerPage player{engine, queue, settings, &store, &directories, nullptr};
    PlayerBridge bridge{queue, player, settings};
    test::ScriptedDownloadSource source;
    // Declared before screen, which takes it in its constructor; members are built in declaration
    // order.
    DownloadManager downloads{directories};
    // The screen's network check returns this flag, and a test sets it false to stand for having
    // no connection.
    bool networkUp = true;
    DownloadsScreen screen{downloads, directories, store, &bridge, [this] { return networkUp; }};
};

TEST_F(DownloadsScreenTest, QueuedDownloadsCountDownOnTheBadgeAndNeverReachThePlayer) {
    importWav(QStringLiteral("a.wav"));
    QSignalSpy badges(&screen, &DownloadsScreen::badgeChanged);
    // With the source set, x.mp3 starts at once and y and z wait.
    downloads.enqueue({remote(QStringLiteral("x.mp3")), remote(QStringLiteral("y.mp3")),
                       remote(QStringLiteral("z.mp3"))});
    EXPECT_EQ(names(), (QStringList{QStringLiteral("a.wav"), QStringLiteral("x.mp3…"),
                                    QStringLiteral("y.mp3…"), QStringLiteral("z.mp3…")}));

    // A tap on a download on its way plays nothing; a tap on a file hands over the files only.
    EXPECT_FALSE(screen.play(1));
    EXPECT_TRUE(engine.loaded.isEmpty());
    // Playing a.wav queues only the real file and none of the pending rows.
    EXPECT_TRUE(screen.play(0));
    EXPECT_EQ(queueTitles(), QStringList{QStringLiteral("a.wav")});
    EXPECT_EQ(engine.loaded.value(0),
              QUrl::fromLocalFile(downloads.localPath() + QStringLiteral("/a.wav")));

    // The running row's bar, then an indeterminate one while the length is unknown.
    source.running()->receive("12345", 20);
    EXPECT_DOUBLE_EQ(role(1, MusicFolderModel::ProgressRole).toDouble(), 0.25);
    EXPECT_FALSE(role(1, MusicFolderModel::IndeterminateRole).toBool());

    QStringList shown{screen.badge()};
    for (int i = 0; i < 3; ++i) {
        // On the second pass y.mp3 runs on row 2, and a total of -1 turns its row indeterminate.
        if (i == 1) {
            Q_EMIT source.running()->progress(3, -1);
            EXPECT_TRUE(role(2, MusicFolderModel::IndeterminateRole).toBool());
        }
        source.running()->land();
        shown << screen.badge();
    }
    // The badge counts the pending downloads down 3, 2, 1 and then shows nothing.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1"),
                                  QString()}));
    // Four badge changes: one from the enqueue and one per landing.
    EXPECT_EQ(badges.size(), 4);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("a.wav"), QStringLiteral("x.mp3"),
                                    QStringLiteral("y.mp3"), QStringLiteral("z.mp3")}));
    // x.mp3 holds only five bytes, which round to 0.00mb.
    EXPECT_EQ(role(1, MusicFolderModel::SizeTextRole).toString(), QStringLiteral("0.00mb"));
}

TEST_F(DownloadsScreenTest, AnEmptyFolderShowsTheEmptyViewAndKeepsEditOff) {
    EXPECT_TRUE(screen.emptyViewVisible());
    EXPECT_EQ(screen.badge(), QString());
    // An empty folder starts with Edit off, but toggling still switches editing on and off.
    EXPECT_FALSE(screen.editEnabled());
    screen.toggleEditing();
    EXPECT_EQ(screen.editButtonText(), QStringLiteral("Done"));
    EXPECT_TRUE(screen.editEnabled());
    screen.toggleEditing();
    EXPECT_EQ(screen.editButtonText(), QStringLiteral("Edit"));
    EXPECT_FALSE(screen.editEnabled());

    importWav(QStringLiteral("a.wav"));
    importWav(QStringLiteral("b.wav"));
    EXPECT_FALSE(screen.emptyViewVisible());
    EXPECT_TRUE(screen.editEnabled());
    screen.toggleEditing();
    // In edit mode a tap selects a row, so play returns false.
    EXPECT_FALSE(screen.play(0)) << "a tap in edit mode selects";
    screen.setRowSelected(1, true);
    EXPECT_TRUE(screen.deleteSelectedEnabled());
    EXPECT_EQ(screen.selectAllText(), QStringLiteral("Select All"));
    screen.toggleSelectAll();
    // Select All ticks every row, and the button then reads Deselect All.
    EXPECT_EQ(screen.selectedRows(), (QList<int>{0, 1}));
    EXPECT_EQ(screen.selectAllText(), QStringLiteral("Deselect All"));
    screen.toggleSelectAll();
    // Deselecting all leaves nothing to delete.
    EXPECT_FALSE(screen.deleteSelectedEnabled());
}

TEST_F(DownloadsScreenTest, TheMoreOptionsSheetDeletesWithItsGuardAndAddsToAPlaylist) {
    importWav(QStringLiteral("a.wav"));
    importWav(QStringLiteral("b.wav"));
    EXPECT_EQ(screen.moreOptions(), (QStringList{QStringLiteral("Delete from Downloads"),
                                                 QStringLiteral("Add to Playlist")}));

    // The options sheet targets row 1, b.wav, so both the picker and the delete act on b.
    screen.openMoreOptions(1);
    std::unique_ptr<AddToPlaylistPicker> picker(screen.addToPlaylist());
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->selection().size(), 1);
    EXPECT_EQ(picker->selection()[0]->title, QStringLiteral("b.wav"));

    ASSERT_TRUE(screen.play(1));
    std::unique_ptr<DeleteDownloadAlert> alert(screen.deleteAction());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->prompt().title, QStringLiteral("Delete Song"));
    // While b.wav plays, confirm refuses with this message and the file stays.
    EXPECT_EQ(alert->confirm().message, QStringLiteral("Cannot delete song while it is playing."));
    EXPECT_TRUE(QFile::exists(downloads.localPath() + QStringLiteral("/b.wav")));

    bridge.closePlayer();
    // Once the player is closed, confirm returns an empty ScreenMessage and the file is deleted.
    EXPECT_EQ(alert->confirm(), ScreenMessage());
    EXPECT_EQ(names(), QStringList{QStringLiteral("a.wav")});
    EXPECT_FALSE(QFile::exists(downloads.localPath() + QStringLiteral("/b.wav")));
    // After the delete, no row is targeted by the sheet, shown as -1.
    EXPECT_EQ(screen.editedIndexPathItem(), -1);
}

TEST_F(DownloadsScreenTest, AFileThatFailedToOpenIsNotPlayingAndMayBeDeleted) {
    importWav(QStringLiteral("a.wav"));
    importWav(QStringLiteral("b.wav"));
    // The fake engine fails to open any URL listed in unreadable.
    engine.unreadable << QUrl::fromLocalFile(downloads.localPath() + QStringLiteral("/b.wav"));
    // a.wav plays, then the tap on b.wav fails to open it: b.wav is current, a.wav sounds on.
    ASSERT_TRUE(screen.play(0));
    // b.wav becomes the player's title, but the bridge reports no playing song, so the delete
    // guard does not count b as playing.
    screen.play(1);
    ASSERT_EQ(player.title(), QStringLiteral("b.wav"));
    EXPECT_EQ(bridge.getCurrentlyPlayingSongTitle(), QString());

    screen.openMoreOptions(1);
    std::unique_ptr<DeleteDownloadAlert> alert(screen.deleteAction());
    ASSERT_TRUE(alert);
    // With no song counted as playing, confirm deletes b.wav without a message.
    EXPECT_EQ(alert->confirm(), ScreenMessage());
    EXPECT_FALSE(QFile::exists(downloads.localPath() + QStringLiteral("/b.wav")));

    // The next track that opens plays again, and is guarded again.
    ASSERT_TRUE(screen.play(0));
    // a.wav opens, so the bridge reports it again and the guard applies once more.
    EXPECT_EQ(bridge.getCurrentlyPlayingSongTitle(), QStringLiteral("a.wav"));
}

TEST_F(DownloadsScreenTest, TheEditBarDeletesTheTickedFilesButThePlayingOne) {
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        importWav(QString::fromLatin1(name));
    store.createPlaylist(QStringLiteral("Mix"));
    const Playlist mix = store.fetchPlaylists().value(0);
    // Mix holds a and b so the test can check that deleted files also leave the playlist.
    store.addTracksToPlaylist(mix, {directories.trackForFileName(QStringLiteral("a.wav")),
                                    directories.trackForFileName(QStringLiteral("b.wav"))});
    downloads.enqueue({remote(QStringLiteral("x.mp3"))});
    // Row 1 is b.wav, which becomes the guarded playing song.
    ASSERT_TRUE(screen.play(1));

    screen.toggleEditing();
    // With nothing ticked, deleteSelected returns no alert.
    EXPECT_EQ(screen.deleteSelected(), nullptr) << "nothing ticked";
    screen.toggleSelectAll(); // the download on its way too
    std::unique_ptr<DeleteDownloadAlert> alert(screen.deleteSelected());
    ASSERT_TRUE(alert);
    // The pending x.mp3 is ticked but is not among the alert's files.
    EXPECT_EQ(alert->fileNames(), (QStringList{QStringLiteral("a.wav"), QStringLiteral("b.wav"),
                                               QStringLiteral("c.wav")}));
    EXPECT_EQ(alert->prompt().title, QStringLiteral("Delete Song"));
    // Confirm deletes a and c and reports the refusal for the playing b.
    EXPECT_EQ(alert->confirm().message, QStringLiteral("Cannot delete song while it is playing."));

    EXPECT_EQ(names(), (QStringList{QStringLiteral("b.wav"), QStringLiteral("x.mp3…")}));
    EXPECT_FALSE(QFile::exists(downloads.localPath() + QStringLiteral("/a.wav")));
    EXPECT_FALSE(QFile::exists(downloads.localPath() + QStringLiteral("/c.wav")));
    EXPECT_EQ(queueTitles(), QStringList{QStringLiteral("b.wav")});
    QStringList inMix;
    for (const PlaylistEntry& entry : store.songsOfPlaylist(mix))
        inMix << entry.songID.value_or(QString());
    // Only b is left in Mix; songID holds the file name.
    EXPECT_EQ(inMix, QStringList{QStringLiteral("b.wav")});
    // The ticks are cleared after the delete, but edit mode stays on.
    EXPECT_TRUE(screen.selectedRows().isEmpty());
    EXPECT_TRUE(screen.editing());
}

TEST_F(DownloadsScreenTest, TheFilePickersAudioFilterMatchesExtensionsInAnyCase) {
    const QStringList filters = screen.fileDialogFilters();
    ASSERT_EQ(filters.size(), 2);
    EXPECT_EQ(filters[1], QStringLiteral("All files (*)"));
    // As a picker reads a filter: the globs between the brackets, matched case-sensitively.
    const QString audio = filters[0];
    const qsizetype open = audio.indexOf(u'(');
    ASSERT_GT(open, 0);
    ASSERT_TRUE(audio.endsWith(u')'));
    // Cuts the text between the first '(' and the final ')' and splits it on spaces into globs.
    const QStringList globs = audio.mid(open + 1, audio.size() - open - 2).split(u' ');
    // wildcardToRegularExpression matches the whole name and is case-sensitive by default, so
    // mixed-case names pass only if some glob covers them.
    const auto listed = [&](const QString& name) {
        return std::any_of(globs.begin(), globs.end(), [&](const QString& glob) {
            return QRegularExpression(QRegularExpression::wildcardToRegularExpression(glob))
                .match(name)
                .hasMatch();
        });
    };
    // song.mp3.txt must fail because a glob must match the whole name, and a bare "mp3" has no
    // dot.
    const struct {
        const char* name;
        bool listed;
    } cases[] = {{"song.mp3", true},   {"song.MP3", true},      {"Song.Flac", true},
                 {"take.WAV", true},   {"live.M4a", true},      {"intro.ac3", true},
                 {"cover.jpg", false}, {"song.mp3.txt", false}, {"mp3", false}};
    for (const auto& c : cases)
        EXPECT_EQ(listed(QString::fromLatin1(c.name)), c.listed) << c.name;
}

TEST_F(DownloadsScreenTest, DropboxAndWifiSyncNeedTheNetworkAndTheFilePickerDoesNot) {
    QSignalSpy dropbox(&screen, &DownloadsScreen::dropboxRequested);
    QSignalSpy picker(&screen, &DownloadsScreen::filePickerRequested);
    QSignalSpy wifi(&screen, &DownloadsScreen::wifiSyncRequested);
    const ScreenMessage issues{
        ScreenMessage::Kind::alert,
        QStringLiteral("Network Issues"),
        QStringLiteral("Please check your internet connection and try again."),
        {QStringLiteral("OK")}};
    const struct {
        int entry;
        bool up;
        bool alert;
    } cases[] = {{DownloadsScreen::dropbox, false, true},
                 {DownloadsScreen::wifiSync, false, true},
                 {DownloadsScreen::files, false, false},
                 {DownloadsScreen::dropbox, true, false},
                 {DownloadsScreen::wifiSync, true, false}};
    // Only dropbox and wifiSync while offline return the Network Issues alert; the file picker
    // never checks the network.
    for (const auto& c : cases) {
        networkUp = c.up;
        EXPECT_EQ(screen.chooseImport(c.entry), c.alert ? issues : ScreenMessage())
            << c.entry << " " << c.up;
    }
    // Each signal fires once, from dropbox online, the picker offline and wifiSync online; a case
    // that returns the alert emits nothing.
    EXPECT_EQ(dropbox.size(), 1);
    EXPECT_EQ(picker.size(), 1);
    ASSERT_EQ(wifi.size(), 1);
    // wifiSyncRequested carries the local Music path as its argument.
    EXPECT_EQ(wifi[0][0].toString(), downloads.localPath());
}

TEST_F(DownloadsScreenTest, AnImportRefusesANameAlreadyThereAndWhatIsNotAudio) {
    importWav(QStringLiteral("a.wav"));
    QFile text(dir.filePath(QStringLiteral("notes.mp3")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a song");
    text.close();
    // Re-importing a.wav is refused by its name, and notes.mp3 is refused even though its
    // extension is audio. Only the first message's text is pinned.
    const QStringList refused =
        screen.importFiles({dir.filePath(QStringLiteral("a.wav")), text.fileName()});
    ASSERT_EQ(refused.size(), 2);
    EXPECT_EQ(refused[0], QStringLiteral("A file named a.wav is already in Music"));
    // Neither refused file adds a row.
    EXPECT_EQ(names(), QStringList{QStringLiteral("a.wav")});
}

} // namespace
} // namespace tonewell
