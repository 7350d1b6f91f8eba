/*
 * Implements tonewell files. list, import and delete act on the music folder through the
 * application's DownloadsScreen, DirectoryManager and LibraryStore. runFiles dispatches on the
 * verb and the argument count; any other shape prints a one-line usage.
 */
#include "app/Application.h"
#include "app/Cli.h"
#include "platform/files/FileName.h"
#include "store/DirectoryManager.h"
#include "store/LibraryStore.h"
#include "ui/DownloadsScreen.h"
#include "ui/MusicFolderModel.h"

#include <QEventLoop>
#include <unistd.h>

namespace tonewell {

namespace {

int list(Application& app, CliIo& io) {
    DownloadsScreen screen(app.downloads(), app.directoryManager(), app.libraryStore(), nullptr,
                           {});
    const MusicFolderModel& rows = *screen.rows();
    // Each duration is read in the background; the listing waits for them all.
    const auto ready = [&rows] {
        for (int row = 0; row < rows.rowCount(); ++row)
            if (!rows.isPendingAt(row) &&
                rows.index(row).data(MusicFolderModel::DurationTextRole).toString().isEmpty())
                return false;
        return true;
    };
    QEventLoop loop;
    // Connected before the first check so that no change is missed; when everything is ready
    // already, the loop never runs.
    QObject::connect(&rows, &QAbstractItemModel::dataChanged, &loop, [&] {
        if (ready())
            loop.quit();
    });
    if (!ready())
        loop.exec();
    // Prints tab-separated name, duration and size, skipping pending rows.
    for (int row = 0; row < rows.rowCount(); ++row) {
        if (rows.isPendingAt(row))
            continue;
        const QModelIndex index = rows.index(row);
        io.out << rows.nameAt(row) << '\t'
               << index.data(MusicFolderModel::DurationTextRole).toString() << '\t'
               << index.data(MusicFolderModel::SizeTextRole).toString() << '\n';
    }
    io.out.flush();
    return Cli::kOk;
}

int import(Application& app, const QStringList& paths, CliIo& io) {
    DownloadsScreen screen(app.downloads(), app.directoryManager(), app.libraryStore(), nullptr,
                           {});
    int status = Cli::kOk;
    for (const QString& path : paths) {
        // Each path is imported on its own, so one refusal does not stop the rest; any refusal
        // turns the final status into failure.
        const QStringList refused = screen.importFiles({path});
        if (refused.isEmpty()) {
            // Only the last path segment is printed.
            io.out << "Imported " << path.section(u'/', -1) << '\n';
        } else {
            io.err << "tonewell: " << refused.join(u' ') << Qt::endl;
            status = Cli::kFailure;
        }
    }
    io.out.flush();
    return status;
}

int remove(Application& app, const QString& name, CliIo& io) {
    const auto path = app.directoryManager().findFile(name);
    if (!path) {
        io.err << "tonewell: no file named '" << name << "' in the music folder" << Qt::endl;
        return Cli::kFailure;
    }
    // The playlists must let go of the file's entries with it: not while they cannot change.
    if (const QString why = app.libraryStore().readOnlyReason(); !why.isEmpty()) {
        io.err << "tonewell: the library is read-only (" << why << "); nothing was changed"
               << Qt::endl;
        return Cli::kFailure;
    }
    // The playlists let go of the file's entries (and their copies) with it.
    if (const TrackRef track = app.directoryManager().trackForFileName(name))
        app.libraryStore().deleteDownloadedTrackFromAllPlaylists(*track);
    // The name is encoded to the file system's bytes for unlink. If unlink fails, the playlist
    // entries have already been removed.
    if (::unlink(FileName::encode(*path).constData()) != 0) {
        io.err << "tonewell: could not delete '" << name << "'" << Qt::endl;
        return Cli::kFailure;
    }
    io.out << "Deleted " << name << Qt::endl;
    return Cli::kOk;
}

int runFiles(Application& app, const QStringList& args, CliIo& io) {
    const QString verb = args.value(0);
    if (verb == u"list" && args.size() == 1)
        return list(app, io);
    if (verb == u"import" && args.size() >= 2)
        return import(app, args.mid(1), io);
    if (verb == u"delete" && args.size() == 2)
        return remove(app, args[1], io);
    io.err << "usage: tonewell files list | import FILE... | delete NAME\n";
    return Cli::kUsage;
}

} // namespace

CliCommand filesCommand() {
    return {
        QStringLiteral("files"), QStringLiteral("files list|import|delete  the music folder"),
        QStringLiteral("Usage: tonewell files list\n"
                       "       tonewell files import FILE...\n"
                       "       tonewell files delete NAME\n\n"
                       "list: each file of the music folder with its duration and size.\n"
                       "import: copies audio files into the music folder; a name already there\n"
                       "is reported and skipped, never overwritten, and so is a file that is\n"
                       "not audio.\n"
                       "delete: removes a file, and its entries from every playlist.\n"),
        runFiles};
}

} // namespace tonewell
