#pragma once

#include "platform/media/MediaLibrary.h"

#include <QFuture>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QFileSystemWatcher;

namespace tonewell {

/// The music folders as the device library: their audio files read with TagLib into an index
/// in the cache folder, so a rescan reads only files whose size or modification time changed.
/// Library playlists are the .m3u, .m3u8 and .pls files found; their http(s) entries are the
/// cloud items. Lives on the main thread; scans may run on any one thread at a time.
class FolderMediaLibrary : public MediaLibrary {
    Q_OBJECT
public:
    /// What a scan found.
    struct ScanReport {
        int songs = 0;     ///< audio files in the library after the scan
        int added = 0;     ///< read for the first time
        int updated = 0;   ///< read again: size or modification time changed
        int removed = 0;   ///< gone since the last scan
        int unchanged = 0; ///< taken from the index
        int skipped = 0;   ///< not readable as audio, or unreachable
        int playlists = 0;
        int cloudItems = 0;
        int protectedItems = 0;
    };
    /// Files looked at so far and the number found.
    using Progress = std::function<void(int done, int total)>;

    /// `folders` are scanned; the index lives in `indexPath`. Nothing is read until load() or
    /// scan().
    FolderMediaLibrary(QStringList folders, QString indexPath, QObject* parent = nullptr);
    ~FolderMediaLibrary() override;

    /// The folders named by TONEWELL_MUSIC_LIBRARY (colon-separated), else the XDG music folder.
    static QStringList foldersFromEnvironment();

    const QStringList& folders() const { return m_folders; }
    MediaAuthorization authorizationStatus() const override;
    void requestAuthorization(std::function<void(MediaAuthorization)> answer) override;

    /// Publishes what the index holds, without looking at the folders.
    void load();
    /// Walks the folders, reads new and changed files, drops the missing ones, and publishes.
    ScanReport scan(const Progress& progress = {});

    /// Rescans in the background whenever a folder changes, while the object lives.
    void watch();
    /// Scans on a worker thread (now, or once the scan running ends); `changed` follows.
    void rescanInBackground();

private:
    void publishIndex(class SqliteIndex& index, ScanReport* report);

    QStringList m_folders;
    QString m_indexPath;
    std::mutex m_scanMutex;
    /// Problems already logged, so a rescan does not log them again.
    QSet<QString> m_logged;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer m_rescanTimer;
    QFuture<void> m_rescan;
    std::atomic<bool> m_scanning{false};
    QStringList m_watchedDirs;
    /// The playlist files of the last scan with their sizes and times.
    QStringList m_playlistStamp;
    /// The counts of what was published last; none before the first publish.
    std::optional<ScanReport> m_published;
    std::mutex m_dirsMutex;
};

} // namespace tonewell
