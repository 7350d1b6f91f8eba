#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace tonewell {

/// A file of a remote store as the download queue knows it.
struct RemoteFile {
    QString name;        ///< the file name, which becomes the local name
    QString pathDisplay; ///< the path the store is asked for
    qint64 size = -1;    ///< bytes; -1 when unknown
    QString contentHash; ///< the store's digest of the content; may be empty
    bool operator==(const RemoteFile&) const = default;
};

/// One running download. Reports on the thread that made it (the main thread). After
/// `finished` it reports nothing more; after `cancel` it reports nothing at all.
class DownloadTransfer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// Stops the transfer and removes its temporary file; nothing under the final name is
    /// touched.
    virtual void cancel() = 0;

Q_SIGNALS:
    /// Bytes received so far; `total` is -1 while the length is unknown.
    void progress(qint64 received, qint64 total);
    /// `ok`: the file is complete, verified and in place at `finalPath`. Otherwise `error` says
    /// why, and neither the final name nor a temporary file is left behind.
    void finished(bool ok, const QString& finalPath, const QString& error);
};

/// Where queued files come from. A source streams into a hidden temporary file in the music
/// folder (a `TemporaryFile`, so a crashed run's leftovers are recognised and removed at
/// launch) and gives it its name by a rename that never replaces, once the transfer is complete
/// and verified. A name taken meanwhile fails the transfer.
class DownloadSource {
public:
    virtual ~DownloadSource() = default;
    /// Starts fetching `file` into `musicFolder`. The caller owns the transfer; null when it
    /// cannot start at all.
    virtual std::unique_ptr<DownloadTransfer> download(const RemoteFile& file,
                                                       const QString& musicFolder) = 0;
};

/// Finds the remote files at paths the user typed (`tonewell downloads get`). `done` runs once,
/// on the main thread, with the files found and a message for each path that is not a file
/// one may download. Set by the signed-in store; without one, nobody is signed in.
using RemoteFilesLookup = std::function<void(
    const QStringList& paths, QObject* context,
    std::function<void(const QList<RemoteFile>& found, const QStringList& errors)> done)>;

} // namespace tonewell
