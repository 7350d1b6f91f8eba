// A store this process may not write still shows the library, and refuses changes.

#include "StoreFixture.h"
#include "support/TestAudio.h"

#include <QFile>

namespace tonewell::test {
namespace {

// file and folder say whether LockedFolder makes the store file, its folder, or both refuse
// writes.
struct Lock {
    const char* name;
    bool file;
    bool folder;
    bool afterCrash; ///< the last saves are still in the log beside the file
};

void PrintTo(const Lock& c, std::ostream* os) {
    *os << c.name;
}

class ReadOnlyStore : public StoreFixture, public ::testing::WithParamInterface<Lock> {};

// Fills a store, optionally copies its files mid-session, closes it, locks the chosen paths and
// reopens it. Reads must work, while a change stays pending and saveContext fails with a read-only
// error. The file must not change, and after unlocking it opens as a writable store.
TEST_P(ReadOnlyStore, ShowsTheLibraryAndRefusesChanges) {
    const Lock& lock = GetParam();
    const Playlist mix = newPlaylist(QStringLiteral("Mix"));
    store->addTracksToPlaylist(mix, {makeTrack(QStringLiteral("A"), QStringLiteral("X"))});
    store->addFavourite(*makeTrack(QStringLiteral("F"), std::nullopt));
    store->addCustomPreset(QStringLiteral("Warm"), QStringLiteral("1|2"));

    QString path = storePath();
    // Copying while the store is still open keeps the latest saves only in the -wal copy. The size
    // check confirms that the log really holds them.
    if (lock.afterCrash) {
        // The files as a killed process leaves them: copied while the session is still open.
        const QString folder = m_dir.filePath(QStringLiteral("crashed"));
        ASSERT_TRUE(QDir().mkpath(folder));
        path = folder + QStringLiteral("/Tunebay-Migrated.sqlite");
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            ASSERT_TRUE(QFile::copy(storePath() + suffix, path + suffix));
        ASSERT_GT(QFileInfo(path + QStringLiteral("-wal")).size(), 0);
    }
    // The original store is closed before the bytes are read and the locks are taken, so nothing
    // else writes the file afterwards.
    store.reset();
    const QByteArray before = readFile(path);

    std::unique_ptr<LockedFolder> lockedFile;
    std::unique_ptr<LockedFolder> lockedFolder;
    if (lock.file)
        lockedFile = std::make_unique<LockedFolder>(path);
    if (lock.folder)
        lockedFolder = std::make_unique<LockedFolder>(QFileInfo(path).absolutePath());
    // The test is skipped when neither permissions nor the immutable flag stops writes to the file
    // or folder.
    if ((lockedFile && !lockedFile->works()) || (lockedFolder && !lockedFolder->works()))
        GTEST_SKIP() << "cannot make a file or folder refuse changes here";

    {
        LogCapture log;
        LibraryStore readOnly(path, directories.get());
        EXPECT_TRUE(readOnly.openFailure().isEmpty()) << readOnly.openFailure().toStdString();
        EXPECT_FALSE(readOnly.readOnlyReason().isEmpty());

        const QList<Playlist> playlists = readOnly.fetchPlaylists();
        ASSERT_EQ(playlists.size(), 1);
        EXPECT_EQ(playlists[0].playlistName, QStringLiteral("Mix"));
        ASSERT_EQ(readOnly.songsOfPlaylist(playlists[0]).size(), 1);
        EXPECT_EQ(readOnly.songsOfPlaylist(playlists[0])[0].songID, QStringLiteral("A"));
        EXPECT_TRUE(readOnly.isFavourite(*makeTrack(QStringLiteral("F"), std::nullopt)));
        ASSERT_EQ(readOnly.fetchCustomPresets().size(), 1);
        EXPECT_EQ(readOnly.fetchCustomPresets()[0].title, QStringLiteral("Warm"));

        readOnly.createPlaylist(QStringLiteral("refused"));
        // The refused change stays pending, and the session keeps the library as it was read.
        EXPECT_TRUE(readOnly.hasPendingChanges());
        EXPECT_TRUE(log.contains(QStringLiteral("unable to save data")))
            << log.lines().join(u'\n').toStdString();
        QString error;
        EXPECT_FALSE(readOnly.saveContext(&error));
        EXPECT_TRUE(error.contains(QStringLiteral("read-only"))) << error.toStdString();
    }
    // Even after a crash, when the copied -wal holds saves not yet merged, the read-only store
    // must leave the file's bytes alone.
    EXPECT_EQ(readFile(path), before);
    lockedFolder.reset();
    lockedFile.reset();

    // Once it can be written again, the same file is a normal store.
    LibraryStore writable(path, nullptr);
    EXPECT_TRUE(writable.readOnlyReason().isEmpty());
    writable.createPlaylist(QStringLiteral("later"));
    EXPECT_FALSE(writable.hasPendingChanges());
    EXPECT_EQ(writable.fetchPlaylists().size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Locks, ReadOnlyStore,
                         ::testing::Values(Lock{"File", true, false, false},
                                           Lock{"Folder", false, true, false},
                                           Lock{"FileAndFolder", true, true, false},
                                           Lock{"FileAndFolderAfterACrash", true, true, true}),
                         [](const ::testing::TestParamInfo<Lock>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

} // namespace
} // namespace tonewell::test
