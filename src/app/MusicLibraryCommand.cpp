/*
 * Implements `tonewell library`, which treats the configured music folders as a media library.
 * Every action first rescans the folders through FolderMediaLibrary. It then prints the scan
 * counts, lists songs or collections as tab-separated lines, searches through LibrarySource, or
 * plays one song. Playing resolves the title to a media item and refuses protected ones. It then
 * starts the player and runs a local event loop until the pass ends or an alert or playback
 * failure stops it.
 */
#include "app/Application.h"
#include "app/Cli.h"
#include "app/ProgressBar.h"
#include "platform/media/FolderMediaLibrary.h"
#include "platform/media/SystemMusicPlayer.h"
#include "playback/LibrarySource.h"
#include "playback/PlayerBridge.h"
#include "playback/PlayerPage.h"
#include "store/PlayerTime.h"

#include <QEventLoop>
#include <memory>
#include <unistd.h>

namespace tonewell {

namespace {

const QString kUsage = QStringLiteral("Usage: tonewell library scan\n"
                                      "       tonewell library songs|albums|artists|playlists\n"
                                      "       tonewell library search TEXT\n"
                                      "       tonewell library play TITLE\n");

// The checks run in a fixed order: protected wins over cloud, and cloud wins over file. An item
// both protected and cloud prints "protected", and one with neither flag and no asset URL prints
// "no audio".
QString kindOf(const MediaItem& item) {
    if (item.hasProtectedAsset)
        return QStringLiteral("protected");
    if (item.isCloudItem)
        return QStringLiteral("cloud");
    return item.assetUrl.isEmpty() ? QStringLiteral("no audio") : QStringLiteral("file");
}

void printSong(QTextStream& out, const MediaItem& item) {
    // Five tab-separated fields; the duration goes through timeText.
    out << item.title << '\t' << item.artist << '\t' << item.album << '\t'
        << timeText(item.playbackDuration) << '\t' << kindOf(item) << '\n';
}

void printCollections(QTextStream& out, const QList<MediaCollection>& collections) {
    for (const MediaCollection& collection : collections)
        out << collection.name << '\t' << collection.items.size() << '\n';
}

void printAlert(QTextStream& err, const LibraryAlert& alert) {
    err << alert.title << ": " << alert.message << '\n';
}

/// Scans the folders, with a bar on a terminal when `showProgress`; false when none can be read.
bool scanLibrary(Application& app, CliIo& io, bool showProgress,
                 FolderMediaLibrary::ScanReport* report) {
    FolderMediaLibrary& library = app.mediaLibrary();
    // Anything but authorized stops here, listing the folders tried so the user can name readable
    // ones.
    if (library.authorizationStatus() != MediaAuthorization::authorized) {
        io.err << "tonewell: your music library cannot be read; the folders tried were:\n";
        for (const QString& folder : library.folders())
            io.err << "  " << folder << '\n';
        io.err << "Name readable folders in TONEWELL_MUSIC_LIBRARY (colon-separated).\n";
        return false;
    }
    // The bar is created on the first progress callback, because only then is the total known. A
    // scan that never reports progress shows no bar.
    std::unique_ptr<ProgressBar> bar;
    *report = library.scan([&](int done, int total) {
        // Without showProgress the callback does nothing, so piped output stays plain.
        if (!showProgress)
            return;
        if (!bar)
            bar = std::make_unique<ProgressBar>(io.out, total, true);
        bar->update(done);
    });
    // done() is called only on a bar that was actually created.
    if (bar)
        bar->done();
    return true;
}

int play(Application& app, const QString& title, CliIo& io) {
    LibrarySource& source = app.librarySource();
    // An unknown title prints the source's generic unable-to-play alert and exits 1.
    const std::optional<MediaItem> item = source.mediaItemWithName(title);
    if (!item) {
        printAlert(io.err, LibrarySource::unableToPlayAlert());
        return Cli::kFailure;
    }
    const TrackRef track = LibrarySource::trackFromItem(*item);
    // Nothing is played for a protected item or one with no file; the alert is printed only when
    // the source has one for this title.
    if (track->assetKind == AssetKind::protectedOrNoFile) {
        // Nothing here can decode it: the alert the effect buttons would show says why.
        if (const std::optional<LibraryAlert> alert = source.protectedSongAlert(title))
            printAlert(io.err, *alert);
        return Cli::kFailure;
    }
    // io.err is passed to the player start so it can report why the output did not start.
    if (!app.startPlayerOnConfiguredOutput(io.err))
        return Cli::kFailure;
    PlayerPage& page = app.player();

    // A local event loop lets play() return only when the song has finished or failed.
    QEventLoop loop;
    int status = Cli::kOk;
    // The end of the pass quits the loop with the status left at success.
    QObject::connect(&page, &PlayerPage::passFinished, &loop, [&loop] { loop.quit(); });
    // Any alert from the player page is printed and turns the exit status into a failure.
    QObject::connect(&page, &PlayerPage::alertRequested, &loop,
                     [&](const QString& alertTitle, const QString& message) {
                         io.err << alertTitle << ": " << message << Qt::endl;
                         status = Cli::kFailure;
                         loop.quit();
                     });
    // Failures of the system player are printed and also end the command with a failure.
    QObject::connect(&app.systemMusicPlayer(), &SystemMusicPlayer::playbackFailed, &loop,
                     [&](const QString& message) {
                         io.err << "tonewell: cannot play '" << title << "': " << message
                                << Qt::endl;
                         status = Cli::kFailure;
                         loop.quit();
                     });
    // Only a local file goes through the effects; anything else is announced as played on the
    // system player.
    if (track->assetKind == AssetKind::localFile)
        io.out << "Playing " << title << " with effects" << Qt::endl;
    else
        io.out << "Playing " << title << " on the system player, without effects" << Qt::endl;
    // The queue holds just this track before it is played, as a list screen would hand over its
    // list.
    app.playerBridge().setGlobalTracksArray({track});
    page.playTrack(track, true, true);
    // A failure signalled during playTrack has already called quit on a loop that was not running
    // yet, and exec would then wait forever; checking the status first avoids entering it.
    if (status == Cli::kOk)
        loop.exec();
    return status;
}

int run(Application& app, const QStringList& args, CliIo& io) {
    if (args.isEmpty())
        return io.err << kUsage, Cli::kUsage;
    const QString& action = args.front();
    static const QStringList withText{QStringLiteral("search"), QStringLiteral("play")};
    static const QStringList plain{QStringLiteral("scan"), QStringLiteral("songs"),
                                   QStringLiteral("albums"), QStringLiteral("artists"),
                                   QStringLiteral("playlists")};
    // search and play need exactly one text argument; the other actions take none.
    if (!(withText.contains(action) && args.size() == 2) &&
        !(plain.contains(action) && args.size() == 1)) {
        io.err << kUsage;
        return Cli::kUsage;
    }

    FolderMediaLibrary::ScanReport report;
    // The progress bar is drawn only for scan and only when standard output is a terminal.
    const bool terminal = isatty(STDOUT_FILENO);
    // Every action rescans first, so listings and lookups see the folders as they are now.
    if (!scanLibrary(app, io, action == u"scan" && terminal, &report))
        return Cli::kFailure;
    FolderMediaLibrary& library = app.mediaLibrary();
    if (action == u"scan") {
        io.out << "songs " << report.songs << "\nadded " << report.added << "\nupdated "
               << report.updated << "\nremoved " << report.removed << "\nunchanged "
               << report.unchanged << "\nskipped " << report.skipped << "\nprotected "
               << report.protectedItems << "\ncloud " << report.cloudItems << "\nplaylists "
               << report.playlists << '\n';
    } else if (action == u"songs") {
        // With hiding on, songs without an asset URL are left out of the listing.
        const bool hide = app.librarySource().hidesSongsWithoutAudio();
        for (const MediaItem& item : library.songs())
            if (!hide || !item.assetUrl.isEmpty())
                printSong(io.out, item);
    } else if (action == u"albums") {
        printCollections(io.out, library.albums());
    } else if (action == u"artists") {
        printCollections(io.out, library.artists());
    } else if (action == u"playlists") {
        printCollections(io.out, library.playlists());
    } else if (action == u"search") {
        for (const MediaItem& item : app.librarySource().search(args[1]))
            printSong(io.out, item);
    } else {
        // Validation leaves play as the only remaining action.
        return play(app, args[1], io);
    }
    return Cli::kOk;
}

} // namespace

// The help text is the usage followed by the description of each action.
CliCommand musicLibraryCommand() {
    return {QStringLiteral("library"),
            QStringLiteral("library  the music folders as a library: scan, list, search, play"),
            kUsage + QStringLiteral(
                         "\n"
                         "The library is the audio files and the .m3u, .m3u8 and .pls playlists\n"
                         "in the folders named by TONEWELL_MUSIC_LIBRARY (colon-separated; the\n"
                         "XDG music folder when unset). Every command rescans first; only files\n"
                         "whose size or modification time changed are read again.\n\n"
                         "  scan       prints what was found: songs, added, updated, removed,\n"
                         "             unchanged, skipped, protected, cloud and playlists\n"
                         "  songs      one song a line: title, artist, album, length and kind\n"
                         "             (file, cloud, protected), separated by tabs\n"
                         "  albums, artists, playlists\n"
                         "             one a line: the name, a tab, the number of songs\n"
                         "  search     the songs whose title contains TEXT, case and accents\n"
                         "             ignored\n"
                         "  play       plays the song titled TITLE to its end: a file through\n"
                         "             the effects, a cloud song on the system player without\n"
                         "             them; a protected song is not played and the reason is\n"
                         "             printed\n\n"
                         "With the setting isDRMSongDisplayDisabledKey on, songs without audio\n"
                         "are left out of songs and search.\n"),
            run};
}

} // namespace tonewell
