/*
 * Keeps one list of rows for the music folder and drives its download queue. The list holds
 * complete tracks from the folder's listing, followed by one placeholder row per queued download.
 * The queue lives in three containers kept in step: m_selectedFiles and m_selectedTitles by
 * position, and m_fileSourceArray keyed by name. Their head is the running transfer. enqueue
 * appends entries and calls startNext, which asks the source for a transfer. onFinished and
 * cancelDownload drop an entry and call startNext again, until the queue is empty and idle is
 * emitted. Changes the folder watch reports go through loadDirectoryFiles, which rebuilds complete
 * rows and leaves placeholders in place.
 */
#include "import/DownloadManager.h"

#include "import/ImportLog.h"
#include "platform/files/FileName.h"
#include "platform/files/TemporaryFile.h"
#include "store/DirectoryManager.h"

#include <algorithm>
#include <sys/stat.h>

namespace tonewell {

DownloadManager::DownloadManager(DirectoryManager& directories, QObject* parent)
    : QObject(parent)
    , m_directories(directories)
    , m_localPath(directories.ensureMusicFolder()) {
    // A run that crashed mid-transfer left its temporary file; a live writer's is locked.
    TemporaryFile::removeStale(FileName::encodeToStd(m_localPath));
    // From here on, each change to the folder's entries relists it through loadDirectoryFiles.
    m_watcher.addPath(m_localPath);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
            &DownloadManager::loadDirectoryFiles);
    loadDirectoryFiles();
}

// Disconnecting before cancel keeps any late signal of the transfer from reaching this
// half-destroyed object. The unique_ptr then deletes the transfer along with the other members.
DownloadManager::~DownloadManager() {
    if (m_transfer) {
        m_transfer->disconnect(this);
        m_transfer->cancel();
    }
}

QList<TrackRef> DownloadManager::playableTracks() const {
    QList<TrackRef> tracks;
    for (const TrackRef& track : m_directoryContent)
        if (!isPending(track))
            tracks << track;
    return tracks;
}

int DownloadManager::pendingCount() const {
    return int(std::count_if(m_directoryContent.begin(), m_directoryContent.end(), isPending));
}

// Only the queue's head has a transfer, so any other name, or no transfer at all, reads 0. The
// head may read -1 while its length is unknown.
double DownloadManager::progress(const QString& name) const {
    return m_transfer && m_selectedTitles.value(0) == name ? m_headProgress : 0;
}

// Compares the new listing with the complete rows' titles, in row order, and rebuilds only when
// they differ. For example, folder ["a","b"] and rows titled a and b cause no rebuild and no
// contentChanged. A row that addLocalFile placed out of sorted order makes the lists differ, which
// costs one rebuild; the existing objects are kept.
void DownloadManager::loadDirectoryFiles() {
    // The folder may have been made again since the watch was set.
    if (!m_watcher.directories().contains(m_localPath))
        m_watcher.addPath(m_localPath);
    const QStringList names = m_directories.musicFileNames();
    QStringList shown;
    for (const TrackRef& track : m_directoryContent)
        if (!isPending(track))
            shown << track->title.value_or(QString());
    m_directoryData = names;
    if (names != shown)
        rebuild(names);
}

// Complete rows are matched by title; when two rows share a title, the later one wins.
// Placeholders keep their relative order behind the new complete rows. A name for which
// completeTrack gives null gets no row.
void DownloadManager::rebuild(const QStringList& names) {
    QHash<QString, TrackRef> kept;
    QList<TrackRef> pending;
    for (const TrackRef& track : std::as_const(m_directoryContent)) {
        if (isPending(track))
            pending << track;
        else
            kept.insert(track->title.value_or(QString()), track);
    }
    QList<TrackRef> fresh;
    for (const QString& name : names) {
        qCDebug(lcImport).noquote() << QStringLiteral("Downloaded song title:") + name;
        // The player may hold the track: an unchanged name keeps its object.
        if (const TrackRef track = kept.value(name))
            fresh << track;
        else if (const TrackRef made = completeTrack(name))
            fresh << made;
    }
    m_directoryContent = fresh + pending;
    Q_EMIT contentChanged();
}

// Each later update of the track, reported through the callback, is passed on as trackUpdated.
TrackRef DownloadManager::completeTrack(const QString& name) {
    return m_directories.trackForFileName(
        name, [this](const TrackRef& track) { Q_EMIT trackUpdated(track); });
}

// The title is compared as an optional, so a row with no title never matches.
void DownloadManager::addLocalFile(const QString& name) {
    const auto listed =
        std::find_if(m_directoryContent.begin(), m_directoryContent.end(),
                     [&](const TrackRef& t) { return !isPending(t) && t->title == name; });
    if (listed != m_directoryContent.end())
        return;
    const TrackRef track = completeTrack(name);
    if (!track)
        return;
    // Keeps m_directoryData sorted, as a listing gives it, without waiting for the watch.
    if (!m_directoryData.contains(name)) {
        m_directoryData << name;
        m_directoryData.sort();
    }
    // Complete rows come before the queued downloads' rows.
    const auto firstPending =
        std::find_if(m_directoryContent.begin(), m_directoryContent.end(), isPending);
    // When there is no placeholder, firstPending is end(), so this inserts at size(), which
    // appends.
    m_directoryContent.insert(firstPending - m_directoryContent.begin(), track);
    Q_EMIT contentChanged();
}

QStringList DownloadManager::enqueue(const QList<RemoteFile>& selection) {
    QStringList queued;
    for (const RemoteFile& file : selection) {
        if (!DirectoryManager::safeFileName(file.name)) {
            qCWarning(lcImport).noquote()
                << "Not downloading" << file.pathDisplay << "- its name is not a usable file name";
            continue;
        }
        // lstat does not follow links, so any entry of that name counts as present, including a
        // symlink whose target is gone.
        struct stat info {};
        if (::lstat(FileName::encode(m_localPath + u'/' + file.name).constData(), &info) == 0) {
            qCDebug(lcImport).noquote() << "Not downloading" << file.name << "- already in Music";
            continue;
        }
        if (m_selectedTitles.contains(file.name)) {
            qCWarning(lcImport).noquote() << "Not downloading" << file.pathDisplay
                                          << "- a file named" << file.name << "is queued already";
            continue;
        }
        m_selectedFiles << file;
        m_selectedTitles << file.name;
        m_fileSourceArray.insert(file.name, dropboxSource);
        m_directoryContent << std::make_shared<Track>(
            file.name, std::nullopt, std::nullopt, QStringLiteral("00:00"), std::nullopt,
            std::nullopt, std::nullopt, PlayerSourceStatus::file, std::nullopt, false);
        queued << file.name;
    }
    if (!queued.isEmpty())
        Q_EMIT contentChanged();
    // Runs even when nothing was queued. With no transfer and an empty queue, it emits idle.
    startNext();
    return queued;
}

// A head that cannot start is dropped, its placeholder removed and its failure reported, and the
// next entry is tried. One call can report several failures before it starts a transfer or emits
// idle. The loop tests m_selectedTitles but reads m_selectedFiles, which relies on both lists
// having the same length.
void DownloadManager::startNext() {
    if (m_transfer)
        return;
    while (!m_selectedTitles.isEmpty()) {
        const RemoteFile head = m_selectedFiles.first();
        m_headProgress = 0;
        m_transfer = m_source ? m_source->download(head, m_localPath) : nullptr;
        if (m_transfer) {
            connect(m_transfer.get(), &DownloadTransfer::progress, this,
                    &DownloadManager::onProgress);
            connect(m_transfer.get(), &DownloadTransfer::finished, this,
                    &DownloadManager::onFinished);
            return;
        }
        const QString error =
            m_source ? QStringLiteral("The download of %1 could not start").arg(head.pathDisplay)
                     : QStringLiteral("Nothing to download %1 from").arg(head.pathDisplay);
        qCWarning(lcImport).noquote() << QStringLiteral("ERROR:%1").arg(error);
        takeHead();
        removePlaceholder(head.name);
        Q_EMIT contentChanged();
        Q_EMIT downloadFinished(head.name, false, error);
    }
    Q_EMIT idle();
}

void DownloadManager::onProgress(qint64 received, qint64 total) {
    if (m_selectedTitles.isEmpty())
        return;
    // total < 0 means the length is unknown, giving an indeterminate bar. total == 0 leaves the
    // value as it was. std::max keeps the bar from moving back: after 50 of 200 (0.25), a report
    // of 40 of 200 still shows 0.25. Once a total is known, -1 gives way to the first real
    // fraction.
    if (total < 0)
        m_headProgress = -1;
    else if (total > 0)
        m_headProgress = std::max(m_headProgress, std::min(1.0, double(received) / double(total)));
    Q_EMIT progressChanged(m_selectedTitles.first(), m_headProgress);
}

void DownloadManager::onFinished(bool ok, const QString& finalPath, const QString& error) {
    // The name is read before takeHead drops it from the queue.
    const QString name = m_selectedTitles.value(0);
    // Deleted on the next turn: this runs inside the transfer's own signal.
    m_transfer.release()->deleteLater();
    takeHead();
    if (ok) {
        const qsizetype at = [&] {
            for (qsizetype i = 0; i < m_directoryContent.size(); ++i)
                if (isPending(m_directoryContent[i]) && m_directoryContent[i]->title == name)
                    return i;
            return qsizetype(-1);
        }();
        if (at >= 0)
            m_directoryContent.removeAt(at);
        qCDebug(lcImport).noquote() << "Downloaded" << name << "to" << finalPath;
        // The folder's watch may have listed it already.
        addLocalFile(name);
        if (at >= 0)
            Q_EMIT contentChanged();
    } else {
        qCWarning(lcImport).noquote() << QStringLiteral("ERROR:%1").arg(error);
        removePlaceholder(name);
        Q_EMIT contentChanged();
    }
    Q_EMIT downloadFinished(name, ok, ok ? QString() : error);
    startNext();
}

bool DownloadManager::cancelDownload(const QString& name) {
    const qsizetype at = m_selectedTitles.indexOf(name);
    if (at < 0)
        return false;
    // The transfer is moved out first so that m_transfer is null when startNext runs below. It is
    // disconnected before cancel so that it cannot re-enter onFinished.
    if (at == 0 && m_transfer) {
        // The transfer removes its own temporary file, never a file of that name in Music.
        std::unique_ptr<DownloadTransfer> transfer = std::move(m_transfer);
        transfer->disconnect(this);
        transfer->cancel();
        transfer.release()->deleteLater();
    }
    m_selectedFiles.removeAt(at);
    m_selectedTitles.removeAt(at);
    m_fileSourceArray.remove(name);
    removePlaceholder(name);
    Q_EMIT contentChanged();
    Q_EMIT downloadFinished(name, false, QStringLiteral("Cancelled"));
    startNext();
    return true;
}

// Resets the bar so the next head starts at 0.
void DownloadManager::takeHead() {
    if (m_selectedTitles.isEmpty())
        return;
    m_fileSourceArray.remove(m_selectedTitles.takeFirst());
    m_selectedFiles.removeFirst();
    m_headProgress = 0;
}

// Removes only the first placeholder with that title.
void DownloadManager::removePlaceholder(const QString& name) {
    for (qsizetype i = 0; i < m_directoryContent.size(); ++i)
        if (isPending(m_directoryContent[i]) && m_directoryContent[i]->title == name) {
            m_directoryContent.removeAt(i);
            return;
        }
}

} // namespace tonewell
