/*
 * Keeps a media library in step with its music folders. scan walks every folder, compares each
 * audio file's size and modification time with the SQLite index, and reads tags only for new or
 * changed files. Unreadable files go to a skipped table, so they are not retried until they
 * change. publishIndex reads songs and playlist files back from the index and hands them to
 * publish, adding one item per distinct remote URL found in playlists. watch and
 * rescanInBackground run scan again on a worker thread once folder changes settle. m_scanMutex
 * serializes load and scan, and m_dirsMutex guards the folder list the watcher follows.
 */
#include "platform/media/FolderMediaLibrary.h"

#include "platform/media/MediaLog.h"
#include "platform/media/PlaylistFile.h"
#include "platform/media/SqliteIndex.h"
#include "platform/media/TagReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace tonewell {

namespace {

/// Deeper folders are a loop the inode check missed (a bind mount) or nothing a user keeps.
constexpr int kMaxDepth = 64;
/// Changes arriving within this time are one rescan (a copy of an album).
constexpr int kRescanDelayMs = 1000;

// One regular file found by the walk; its size and modification time are what the index compares
// to tell that a file changed.
struct FoundFile {
    QString path;
    qint64 size = 0;
    qint64 mtime = 0; ///< nanoseconds
};

// Everything one scan collects across all roots. seen holds the device and inode of each folder
// entered, so a folder reached twice, through a link or overlapping roots, is walked only once.
struct Walk {
    QList<FoundFile> audio;
    QList<FoundFile> playlists;
    QHash<QString, QString> covers; ///< folder → its cover image
    // Every folder that could be opened; these become the folders the watcher follows.
    QStringList dirs;
    // Messages for folders and entries that could not be read; scan counts each one as a skipped
    // item.
    QStringList problems;
    std::set<std::pair<dev_t, ino_t>> seen;
};

// The comparison ignores case, so COVER.JPG matches as well.
bool isCoverName(const char* name) {
    for (const char* cover : {"cover.jpg", "folder.jpg", "cover.png", "folder.png"})
        if (strcasecmp(name, cover) == 0)
            return true;
    return false;
}

void walkFolder(const QByteArray& dir, Walk& walk, int depth) {
    // A folder past this depth is dropped without adding a problem message.
    if (depth > kMaxDepth)
        return;
    DIR* handle = opendir(dir.constData());
    if (!handle) {
        walk.problems << QStringLiteral("cannot read the folder %1: %2")
                             .arg(QFile::decodeName(dir), QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    const QString dirName = QFile::decodeName(dir);
    walk.dirs << dirName;
    while (const dirent* entry = readdir(handle)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        // The path stays bytes until a match is stored, so opendir and stat see the exact name.
        const QByteArray full = dir + '/' + name;
        struct stat info {};
        // Follows symbolic links; the inode set below stops the loops they can make.
        if (stat(full.constData(), &info) != 0) {
            walk.problems << QStringLiteral("cannot read %1: %2")
                                 .arg(QFile::decodeName(full),
                                      QString::fromLocal8Bit(strerror(errno)));
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            // insert returns false for an inode already seen, so that folder and everything below
            // it are skipped.
            if (walk.seen.insert({info.st_dev, info.st_ino}).second)
                walkFolder(full, walk, depth + 1);
            continue;
        }
        if (!S_ISREG(info.st_mode))
            continue;
        const QString path = QFile::decodeName(full);
        const QString fileName = QFile::decodeName(QByteArray(name));
        // The checks are in order, so audio wins over playlist and playlist over cover. Only the
        // first cover name that readdir returns in a folder is kept. The mtime is nanoseconds
        // since the epoch: 1700000000 s and 5 ns give 1700000000000000005.
        if (isAudioFileName(fileName))
            walk.audio.append({path, qint64(info.st_size),
                               qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec});
        else if (PlaylistFile::isPlaylistName(fileName))
            walk.playlists.append(
                {path, qint64(info.st_size),
                 qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec});
        else if (isCoverName(name) && !walk.covers.contains(dirName))
            walk.covers.insert(dirName, path);
    }
    closedir(handle);
}

/// Cloud items get identifiers of their own, below every index row's.
int64_t cloudId(const QUrl& url) {
    // Masking to 47 bits, negating and subtracting one puts the result between -1 and -2^47. Equal
    // URL strings give equal ids.
    return -int64_t(qHash(url.toString(), 0x7f3a) & 0x7fffffffffffLL) - 1;
}

} // namespace

FolderMediaLibrary::FolderMediaLibrary(QStringList folders, QString indexPath, QObject* parent)
    : MediaLibrary(parent)
    , m_folders(std::move(folders))
    , m_indexPath(std::move(indexPath)) {
    // Each directoryChanged restarts this single-shot timer, so a burst of changes gives one
    // rescan a second after the last change.
    m_rescanTimer.setSingleShot(true);
    m_rescanTimer.setInterval(kRescanDelayMs);
    connect(&m_rescanTimer, &QTimer::timeout, this, &FolderMediaLibrary::rescanInBackground);
}

FolderMediaLibrary::~FolderMediaLibrary() {
    // The background scan's lambda captures this, so it must finish before any member is
    // destroyed.
    m_rescan.waitForFinished();
}

QStringList FolderMediaLibrary::foldersFromEnvironment() {
    const QString named = qEnvironmentVariable("TONEWELL_MUSIC_LIBRARY");
    QStringList folders;
    // The value is split on colons, empty pieces are dropped, and each piece is cleaned: "/a//b/:"
    // gives "/a/b".
    for (const QString& folder : named.split(u':', Qt::SkipEmptyParts))
        folders << QDir::cleanPath(folder);
    // Used when the variable is unset, empty or only colons.
    if (folders.isEmpty())
        folders << QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return folders;
}

MediaAuthorization FolderMediaLibrary::authorizationStatus() const {
    for (const QString& folder : m_folders) {
        const QFileInfo info(folder);
        // One folder that can be listed and entered is enough.
        if (info.isDir() && info.isReadable() && info.isExecutable())
            return MediaAuthorization::authorized;
    }
    return MediaAuthorization::denied;
}

void FolderMediaLibrary::requestAuthorization(std::function<void(MediaAuthorization)> answer) {
    // Nobody grants access to folders here: the answer is what the file system says.
    if (answer)
        answer(authorizationStatus());
}

void FolderMediaLibrary::load() {
    // Publishes what the index already holds, without walking the folders.
    std::lock_guard lock(m_scanMutex);
    SqliteIndex index(m_indexPath);
    ScanReport report;
    publishIndex(index, &report);
}

FolderMediaLibrary::ScanReport FolderMediaLibrary::scan(const Progress& progress) {
    std::lock_guard lock(m_scanMutex);
    ScanReport report;
    Walk walk;
    for (const QString& folder : m_folders) {
        struct stat info {};
        const QByteArray encoded = QFile::encodeName(folder);
        // A root that is the same folder as one already walked is skipped. A root that stat cannot
        // read still goes to walkFolder, which records the problem. Adding each root's inode also
        // keeps a later walk from entering it again as a subfolder.
        if (stat(encoded.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
            !walk.seen.insert({info.st_dev, info.st_ino}).second)
            continue;
        walkFolder(encoded, walk, 0);
    }
    {
        std::lock_guard dirs(m_dirsMutex);
        // Stored before the index is opened, so the watcher learns the folders even when the index
        // cannot be written.
        m_watchedDirs = walk.dirs;
    }

    SqliteIndex index(m_indexPath);
    if (!index.isOpen()) {
        qCWarning(lcMedia).noquote() << "The library index cannot be written:" << index.error();
        return report;
    }
    struct Known {
        qint64 size;
        qint64 mtime;
        bool skipped;
    };
    // Holds every path in either table. Found files are erased from it, so what remains at the end
    // are files that are gone.
    QHash<QString, Known> known;
    {
        SqliteStatement rows(index.handle(), "SELECT path, size, mtime FROM songs");
        while (rows.step())
            known.insert(rows.text(0), {rows.integer(1), rows.integer(2), false});
        SqliteStatement skippedRows(index.handle(), "SELECT path, size, mtime FROM skipped");
        while (skippedRows.step())
            known.insert(skippedRows.text(0),
                         {skippedRows.integer(1), skippedRows.integer(2), true});
    }

    // All writes of one scan share one transaction, so a failed commit leaves the previous index
    // as it was.
    index.exec("BEGIN IMMEDIATE");
    SqliteStatement upsert(index.handle(),
                           "INSERT INTO songs(path, size, mtime, title, artist, album, track, "
                           "duration, protected, store_id, cover) VALUES(?,?,?,?,?,?,?,?,?,?,?) "
                           "ON CONFLICT(path) DO UPDATE SET size=excluded.size, "
                           "mtime=excluded.mtime, title=excluded.title, artist=excluded.artist, "
                           "album=excluded.album, track=excluded.track, "
                           "duration=excluded.duration, protected=excluded.protected, "
                           "store_id=excluded.store_id, cover=excluded.cover");
    SqliteStatement removeSong(index.handle(), "DELETE FROM songs WHERE path=?");
    SqliteStatement addSkipped(index.handle(),
                               "INSERT OR REPLACE INTO skipped(path, size, mtime, reason) "
                               "VALUES(?,?,?,?)");
    SqliteStatement removeSkipped(index.handle(), "DELETE FROM skipped WHERE path=?");

    const int total = int(walk.audio.size());
    bool wrote = false;
    int done = 0;
    for (const FoundFile& file : std::as_const(walk.audio)) {
        if (progress)
            progress(done, total);
        ++done;
        const auto it = known.find(file.path);
        const bool seenBefore = it != known.end();
        Known previous = seenBefore ? *it : Known{};
        if (seenBefore)
            known.erase(it);
        // Same size and mtime means no tag read; the file counts as it did before, skipped or
        // unchanged.
        if (seenBefore && previous.size == file.size && previous.mtime == file.mtime) {
            if (previous.skipped)
                ++report.skipped;
            else
                ++report.unchanged;
            continue;
        }
        QString reason;
        // An empty file is never read and gets a fixed reason.
        const std::optional<FileTags> tags =
            file.size > 0 ? readFileTags(file.path, &reason) : std::nullopt;
        if (file.size == 0)
            reason = QStringLiteral("an empty file");
        wrote = true;
        if (!tags) {
            ++report.skipped;
            const QString problem = QStringLiteral("skipped %1: %2").arg(file.path, reason);
            // Each message is logged once for the life of this object, even if a changed file
            // keeps failing.
            if (!m_logged.contains(problem)) {
                m_logged.insert(problem);
                qCWarning(lcMedia).noquote() << "Library scan:" << problem;
            }
            // A song that can no longer be read leaves the songs table before it enters skipped.
            if (seenBefore && !previous.skipped) {
                removeSong.bind(1, file.path);
                removeSong.run();
            }
            addSkipped.bind(1, file.path);
            addSkipped.bind(2, file.size);
            addSkipped.bind(3, file.mtime);
            addSkipped.bind(4, reason);
            addSkipped.run();
            continue;
        }
        if (seenBefore && previous.skipped) {
            removeSkipped.bind(1, file.path);
            removeSkipped.run();
        }
        // Counted as updated only when it was a song before; a previously skipped file that now
        // reads counts as added.
        ++(seenBefore && !previous.skipped ? report.updated : report.added);
        upsert.bind(1, file.path);
        upsert.bind(2, file.size);
        upsert.bind(3, file.mtime);
        upsert.bind(4, tags->title);
        upsert.bind(5, tags->artist);
        upsert.bind(6, tags->album);
        upsert.bind(7, qint64(tags->trackNumber));
        upsert.bind(8, tags->duration);
        upsert.bind(9, qint64(tags->isProtected));
        upsert.bind(10, tags->storeId);
        // The cover is looked up by the file's folder; the value is an empty string when that
        // folder has none.
        upsert.bind(11, walk.covers.value(QFileInfo(file.path).path()));
        upsert.run();
    }
    // One line of path, size and mtime per playlist. The playlists table is rewritten only when
    // this list differs from the last scan's, order included. The first scan that finds any
    // playlist therefore always rewrites it.
    QStringList playlistStamp;
    for (const FoundFile& playlist : std::as_const(walk.playlists))
        playlistStamp << QStringLiteral("%1\t%2\t%3")
                             .arg(playlist.path)
                             .arg(playlist.size)
                             .arg(playlist.mtime);
    const bool playlistsChanged = playlistStamp != m_playlistStamp;
    if (playlistsChanged) {
        wrote = true;
        m_playlistStamp = playlistStamp;
        index.exec("DELETE FROM playlists");
        SqliteStatement addPlaylist(index.handle(),
                                    "INSERT OR IGNORE INTO playlists(path) VALUES(?)");
        for (const FoundFile& playlist : std::as_const(walk.playlists)) {
            addPlaylist.bind(1, playlist.path);
            addPlaylist.run();
        }
    }
    // Paths left in known were not found by this walk and leave their table. Only songs add to
    // removed.
    for (auto it = known.cbegin(); it != known.cend(); ++it) {
        wrote = true;
        SqliteStatement& remove = it->skipped ? removeSkipped : removeSong;
        remove.bind(1, it.key());
        remove.run();
        if (!it->skipped)
            ++report.removed;
    }
    if (!index.exec("COMMIT")) {
        qCWarning(lcMedia).noquote() << "The library index cannot be written:" << index.error();
        // A failed COMMIT is rolled back, so none of this scan's writes stay.
        index.exec("ROLLBACK");
    }
    if (progress)
        progress(total, total);

    // Walk problems are counted and logged after the transaction and do not set wrote.
    for (const QString& problem : std::as_const(walk.problems)) {
        ++report.skipped;
        if (!m_logged.contains(problem)) {
            m_logged.insert(problem);
            qCWarning(lcMedia).noquote() << "Library scan:" << problem;
        }
    }
    // m_published is only set by publishIndex, so the first scan of an object always publishes.
    if (!wrote && m_published) {
        // Nothing changed: what was published stands, and reading it back would cost more
        // than the walk.
        report.songs = m_published->songs;
        report.protectedItems = m_published->protectedItems;
        report.cloudItems = m_published->cloudItems;
        report.playlists = m_published->playlists;
        return report;
    }
    publishIndex(index, &report);
    return report;
}

void FolderMediaLibrary::publishIndex(SqliteIndex& index, ScanReport* report) {
    QList<MediaItem> songs;
    QHash<QString, qsizetype> byPath;
    SqliteStatement rows(index.handle(),
                         "SELECT id, path, title, artist, album, track, duration, protected, "
                         "store_id, cover FROM songs");
    while (rows.step()) {
        MediaItem item;
        item.persistentId = rows.integer(0);
        const QString path = rows.text(1);
        item.hasProtectedAsset = rows.integer(7) != 0;
        // Encrypted audio offers nothing to read, as a protected song has no asset address.
        if (!item.hasProtectedAsset)
            item.assetUrl = QUrl::fromLocalFile(path);
        item.title = rows.text(2);
        item.artist = rows.text(3);
        item.album = rows.text(4);
        item.albumTrackNumber = int(rows.integer(5));
        item.playbackDuration = rows.real(6);
        item.playbackStoreId = rows.text(8);
        item.coverFile = rows.text(9);
        if (item.hasProtectedAsset)
            ++report->protectedItems;
        // Maps each indexed path to its item's position, so playlist entries can find their songs.
        byPath.insert(path, songs.size());
        songs.append(std::move(item));
    }
    report->songs = int(songs.size());

    QStringList playlistFiles;
    SqliteStatement playlistRows(index.handle(), "SELECT path FROM playlists ORDER BY path");
    while (playlistRows.step())
        playlistFiles << playlistRows.text(0);
    QList<MediaCollection> playlists;
    QHash<QString, qsizetype> cloudByUrl;
    for (const QString& file : std::as_const(playlistFiles)) {
        const PlaylistFile playlist = PlaylistFile::read(file);
        MediaCollection collection{playlist.name, {}};
        for (const PlaylistFile::Entry& entry : playlist.entries) {
            if (entry.remote.isValid()) {
                const QString key = entry.remote.toString();
                // Each remote URL becomes one cloud item shared by every playlist that lists it.
                // The title, artist and duration of the first entry seen are kept.
                if (!cloudByUrl.contains(key)) {
                    MediaItem cloud;
                    cloud.persistentId = cloudId(entry.remote);
                    // Without a title, the last segment of the URL's path is used.
                    cloud.title = entry.title.isEmpty() ? entry.remote.fileName() : entry.title;
                    cloud.artist = entry.artist;
                    cloud.assetUrl = entry.remote;
                    cloud.isCloudItem = true;
                    cloud.playbackDuration = entry.duration;
                    cloudByUrl.insert(key, songs.size());
                    songs.append(cloud);
                    ++report->cloudItems;
                }
                collection.items.append(songs[cloudByUrl.value(key)]);
            } else if (const auto it = byPath.constFind(entry.localPath); it != byPath.cend()) {
                // Only songs of the library: files elsewhere or gone are left out.
                collection.items.append(songs[*it]);
            }
        }
        playlists.append(std::move(collection));
    }
    report->playlists = int(playlists.size());
    // Stored before publish, so a later scan that changes nothing can return these counts.
    m_published = *report;
    publish(std::move(songs), std::move(playlists));
}

void FolderMediaLibrary::watch() {
    // Only the first call creates the watcher.
    if (m_watcher)
        return;
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this,
            [this] { m_rescanTimer.start(); });
    QStringList dirs;
    {
        std::lock_guard lock(m_dirsMutex);
        dirs = m_watchedDirs;
    }
    // Before any scan has run, only the roots are watched.
    if (dirs.isEmpty())
        dirs = m_folders;
    for (const QString& dir : std::as_const(dirs))
        if (QFileInfo(dir).isDir())
            m_watcher->addPath(dir);
}

void FolderMediaLibrary::rescanInBackground() {
    // A scan is already running: the timer is started again, so these changes get a scan after it.
    if (m_scanning.exchange(true)) {
        m_rescanTimer.start();
        return;
    }
    m_rescan = QtConcurrent::run([this] {
        scan();
        // With this object as context the lambda runs on its thread, where m_scanning is cleared
        // and the watcher is touched.
        QMetaObject::invokeMethod(this, [this] {
            m_scanning = false;
            if (!m_watcher)
                return;
            // New folders are watched too.
            std::lock_guard lock(m_dirsMutex);
            // Only adds folders that are not watched yet; folders no longer found stay in the
            // watcher.
            const QStringList watched = m_watcher->directories();
            const QSet<QString> known(watched.cbegin(), watched.cend());
            for (const QString& dir : std::as_const(m_watchedDirs))
                if (!known.contains(dir))
                    m_watcher->addPath(dir);
        });
    });
}

} // namespace tonewell
