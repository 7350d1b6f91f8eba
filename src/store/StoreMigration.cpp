/*
 * Carries the older store's records into the library store, then removes the old file so that its
 * absence marks the work done. mergeOldContainerData stops while the library is read-only and
 * treats a missing file as finished. It skips carrying when the file's signature matches one kept
 * in DefaultManager. Otherwise an OldStoreReader feeds play counts, recent songs, playlists with
 * their entries, and presets to LibraryStore, saving as it goes. deleteOldStore records the
 * signature when removal fails, and listNewData logs the resulting recent songs.
 */
#include "store/StoreMigration.h"

#include "store/DefaultManager.h"
#include "store/LibraryStore.h"
#include "store/OldStoreReader.h"
#include "store/StoreLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <sys/stat.h>

namespace tonewell {

namespace {

/// Names one version of one file: size, modification time and inode.
QString fileSignature(const QString& path) {
    struct stat info {};
    // When stat fails, no signature is produced.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    // A 4096-byte file modified at 12 s plus 500 ns on inode 77 gives "4096:12.500:77"; the
    // nanoseconds are not zero-padded.
    return QStringLiteral("%1:%2.%3:%4")
        .arg(qint64(info.st_size))
        .arg(qint64(info.st_mtim.tv_sec))
        .arg(qint64(info.st_mtim.tv_nsec))
        .arg(quint64(info.st_ino));
}

void logSaveError(const QString& error) {
    qCWarning(lcStore).noquote() << QStringLiteral("saveContext error: ") + error;
}

} // namespace

StoreMigration::StoreMigration(LibraryStore& store, DefaultManager& defaults,
                               QString documentsFolder)
    : m_store(store)
    , m_defaults(defaults)
    , m_documentsFolder(std::move(documentsFolder)) {
}

QString StoreMigration::oldStorePath() const {
    return QDir(m_documentsFolder).filePath(oldStoreFileName);
}

void StoreMigration::mergeOldContainerData() {
    const QString path = oldStorePath();
    // Only an existing old file is held back here; with no file, a read-only library still reaches
    // the branch below and its listing.
    if (const QString readOnly = m_store.readOnlyReason();
        !readOnly.isEmpty() && QFileInfo::exists(path)) {
        // Carried now, the records would be lost at exit and the old file kept: wait for a
        // launch that can write.
        qCWarning(lcStore).noquote()
            << QStringLiteral("The older store is not carried in: the library is read-only (%1)")
                   .arg(readOnly);
        return;
    }
    if (!QFileInfo::exists(path)) {
        // Nothing to carry: a fresh install, or the work is done.
        qCInfo(lcStore).noquote() << QStringLiteral("All old data deleted");
        listNewData();
        return;
    }
    // Our own addition: a file carried before that could not be deleted is not carried twice.
    if (const std::optional<QString> carried =
            m_defaults.string(DefaultManager::migratedOldStoreSignatureKey);
        carried && *carried == fileSignature(path)) {
        // Matches only when size, modification time and inode equal those recorded at the last
        // failed deletion; a file changed since is carried again.
        qCInfo(lcStore).noquote() << QStringLiteral(
            "The older store was carried in before; deleting it again");
        deleteOldStore(*carried);
        listNewData();
        return;
    }

    {
        // The block ends the reader's lifetime before the file's signature is taken and the file
        // is deleted.
        OldStoreReader old;
        if (const std::optional<QString> error = old.open(path)) {
            // Nothing is deleted or recorded, so the file stays for a later launch.
            qCWarning(lcStore).noquote() << QStringLiteral("Unresolved error ") + *error;
            return;
        }
        QString error;
        // Saves only when something is pending; a failed save is logged and carrying continues.
        const auto saveEach = [&] {
            if (m_store.hasPendingChanges() && !m_store.saveContext(&error))
                logSaveError(error);
        };

        for (const OldStoreReader::Record& played :
             old.records(QStringLiteral("MostlyPlayed"),
                         {QStringLiteral("title"), QStringLiteral("totalCount")})) {
            // Field indexes follow the requested column list: text(0) is the title and integer(1)
            // the count, narrowed to qint32.
            m_store.insertPlayCount(played.text(0), static_cast<qint32>(played.integer(1)));
            saveEach();
        }

        for (const OldStoreReader::Record& recent :
             old.records(QStringLiteral("RecentSong"),
                         {QStringLiteral("title"), QStringLiteral("orderID")})) {
            m_store.insertRecentSong(recent.text(0), static_cast<qint32>(recent.integer(1)));
            saveEach();
        }

        // Maps each playlist's key to its Songs keys; songs are indexed by key so entries are
        // gathered without rescanning.
        const QHash<qint64, QList<qint64>> entriesOf =
            old.relation(QStringLiteral("Playlist"), QStringLiteral("Songs"));
        QHash<qint64, OldStoreReader::Record> songs;
        for (const OldStoreReader::Record& song : old.records(
                 QStringLiteral("Songs"), {QStringLiteral("songID"), QStringLiteral("songOrder")}))
            songs.insert(song.pk, song);
        for (const OldStoreReader::Record& playlist :
             old.records(QStringLiteral("Playlist"),
                         {QStringLiteral("playlistName"), QStringLiteral("order")})) {
            const Playlist carried =
                m_store.insertPlaylist(playlist.text(0), static_cast<qint32>(playlist.integer(1)));
            QList<OldStoreReader::Record> entries;
            // Linked keys that have no Songs record are skipped.
            for (qint64 pk : entriesOf.value(playlist.pk))
                if (songs.contains(pk))
                    entries << songs.value(pk);
            // Orders by songOrder, then by key to settle ties: orders 2 (key 9), 1 (key 5), 2 (key
            // 3) are inserted as 1/5, 2/3, 2/9.
            std::sort(entries.begin(), entries.end(),
                      [](const OldStoreReader::Record& a, const OldStoreReader::Record& b) {
                          return a.integer(1) != b.integer(1) ? a.integer(1) < b.integer(1)
                                                              : a.pk < b.pk;
                      });
            for (const OldStoreReader::Record& entry : entries)
                m_store.insertPlaylistEntry(carried, entry.text(0),
                                            static_cast<qint32>(entry.integer(1)));
            // One save per playlist covers the playlist and all of its entries.
            saveEach();
        }

        QList<OldStoreReader::Record> presets = old.records(
            QStringLiteral("MyPreset"),
            {QStringLiteral("title"), QStringLiteral("eqSet"), QStringLiteral("orderID")});
        // Sorts by orderID; the sort is stable, so presets with equal numbers keep the reader's
        // order.
        std::stable_sort(presets.begin(), presets.end(),
                         [](const OldStoreReader::Record& a, const OldStoreReader::Record& b) {
                             return a.integer(2) < b.integer(2);
                         });
        // Older versions numbered presets from 1: from the first preset numbered 1 on, move
        // every number down by one so the list counts from 0.
        qint64 shift = 0;
        // For orderIDs 1, 2, 3 the shift turns on at the first preset and they are stored as 0, 1,
        // 2; a list with no preset numbered 1 keeps its numbers.
        for (const OldStoreReader::Record& preset : presets) {
            if (preset.integer(2) == 1)
                shift = 1;
            m_store.insertCustomPreset(preset.text(0), preset.text(1),
                                       static_cast<qint32>(preset.integer(2) - shift));
        }
        saveEach();
    }

    // Taken once the file is closed: that is the state a later launch would find.
    deleteOldStore(fileSignature(path));
    // Runs whether or not the deletion succeeded.
    listNewData();
}

void StoreMigration::deleteOldStore(const QString& signature) {
    const QString path = oldStorePath();
    QFile file(path);
    // On failure the signature is recorded, so the next launch skips carrying and only retries the
    // deletion; the companions are left in place.
    if (!file.remove()) {
        qCWarning(lcStore).noquote() << file.errorString();
        m_defaults.set(DefaultManager::migratedOldStoreSignatureKey, signature);
        return;
    }
    // The journal companions only mean something beside the main file.
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    qCInfo(lcStore).noquote() << QStringLiteral("All old data deleted");
}

// Logs each recent song in the order fetchRecentSongs returns them, with "(none)" for a missing
// title.
void StoreMigration::listNewData() {
    qCInfo(lcStore).noquote() << QStringLiteral("= = = = = NEW DATA = = = = =");
    for (const RecentSong& song : m_store.fetchRecentSongs())
        qCInfo(lcStore).noquote() << QStringLiteral("RecentSong title: %1, orderID: %2")
                                         .arg(song.title.value_or(QStringLiteral("(none)")))
                                         .arg(song.orderID);
}

} // namespace tonewell
