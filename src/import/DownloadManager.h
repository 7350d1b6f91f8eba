#pragma once

#include "import/DownloadSource.h"
#include "store/Track.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace tonewell {

class DirectoryManager;

/// The music folder's tracks and the download queue. `directoryContent` lists the folder's
/// files as complete tracks, then one placeholder per queued download (a title and no file
/// URL) in queue order. One transfer runs at a time, in queue order; a download is complete
/// when its file is in place under its name, and then its placeholder becomes a complete
/// track. A watch on the folder keeps the list current as files come and go by other roads.
/// Main thread; the folders must outlive it.
class DownloadManager : public QObject {
    Q_OBJECT
public:
    /// Removes the temporary files a crashed run left in "Music" and lists the folder.
    explicit DownloadManager(DirectoryManager& directories, QObject* parent = nullptr);
    /// Cancels the running transfer (its temporary file goes with it).
    ~DownloadManager() override;

    static inline const QString dropboxSource = QStringLiteral("Dropbox");

    QString localPath() const { return m_localPath; }
    const QList<TrackRef>& directoryContent() const { return m_directoryContent; }
    /// A queued or running download's row: it has no file yet.
    static bool isPending(const TrackRef& track) { return track && !track->tracksURL; }
    /// The complete tracks of `directoryContent`: what the player may be given.
    QList<TrackRef> playableTracks() const;
    int pendingCount() const;
    /// The names in the folder at the last listing, sorted.
    const QStringList& directoryData() const { return m_directoryData; }

    /// Lists the folder again and rebuilds the complete tracks when the names changed (an
    /// unchanged file keeps its track object); queued downloads keep their placeholders.
    /// Logs "Downloaded song title:" and the name of each file of a rebuild.
    void loadDirectoryFiles();
    /// A file that came into "Music" by another road (an upload, a copy): its complete track is
    /// appended now, without waiting for the folder's watch. Nothing when it is not there or
    /// is listed already.
    void addLocalFile(const QString& name);

    /// Where queued files are fetched from; the caller keeps it alive while the queue runs.
    void setDownloadSource(DownloadSource* source) { m_source = source; }
    DownloadSource* downloadSource() const { return m_source; }
    /// How typed paths become files to queue; empty while nobody is signed in.
    void setRemoteLookup(RemoteFilesLookup lookup) { m_lookup = std::move(lookup); }
    const RemoteFilesLookup& remoteLookup() const { return m_lookup; }
    /// Appends the files to the queue and starts a transfer when none runs. A file is dropped
    /// (logged) when its name is not a usable file name, is in "Music" already or is queued
    /// already, so two files of one name from different folders download once. Returns the
    /// names queued.
    QStringList enqueue(const QList<RemoteFile>& selection);
    /// Cancels the download named `name`: the running one stops and its temporary file goes,
    /// a waiting one leaves the queue; its row goes in both cases. Files in "Music" are never
    /// touched. False when no such download is queued.
    bool cancelDownload(const QString& name);

    // The queue, head first: the running transfer's entry when one runs.
    const QHash<QString, QString>& fileSourceArray() const { return m_fileSourceArray; }
    const QList<RemoteFile>& dropboxSelectedFilesArray() const { return m_selectedFiles; }
    const QStringList& dropboxSelectedTitlesArray() const { return m_selectedTitles; }
    bool dropboxDownloading() const { return m_transfer != nullptr; }
    /// What the running download's bar shows: 0..1, never moving back; -1 while the length is
    /// unknown (an indeterminate bar). 0 for a waiting download.
    double progress(const QString& name) const;

Q_SIGNALS:
    /// Rows came, went or turned complete.
    void contentChanged();
    /// A complete track's duration was read.
    void trackUpdated(const TrackRef& track);
    /// The running download's bar moved (`fraction` as progress() gives it).
    void progressChanged(const QString& name, double fraction);
    /// A transfer ended: landed, failed (`error` says why) or was cancelled.
    void downloadFinished(const QString& name, bool ok, const QString& error);
    /// The queue is empty and no transfer runs.
    void idle();

private:
    void rebuild(const QStringList& names);
    TrackRef completeTrack(const QString& name);
    void startNext();
    void onProgress(qint64 received, qint64 total);
    void onFinished(bool ok, const QString& finalPath, const QString& error);
    void takeHead();
    void removePlaceholder(const QString& name);

    DirectoryManager& m_directories;
    QString m_localPath;
    QFileSystemWatcher m_watcher;
    DownloadSource* m_source = nullptr;
    RemoteFilesLookup m_lookup;
    QList<TrackRef> m_directoryContent;
    QStringList m_directoryData;
    QHash<QString, QString> m_fileSourceArray;
    QList<RemoteFile> m_selectedFiles;
    QStringList m_selectedTitles;
    std::unique_ptr<DownloadTransfer> m_transfer;
    double m_headProgress = 0;
};

} // namespace tonewell
