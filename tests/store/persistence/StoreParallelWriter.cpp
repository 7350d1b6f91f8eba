// One of several processes changing one store at the same time, for the test that checks no
// process loses another's records.
//
// Usage: store_parallel_writer STORE_FILE KIND WRITER COUNT
// Opens the store, prints "ready", waits for a line on standard input, then makes COUNT changes
// of KIND, each named "wWRITER-i":
//   entries     adds a track of that title to the playlist "shared"
//   playlists   creates a playlist of that name
//   favourites  adds a favourite of that title
//   presets     saves a custom preset of that name
//   plays       records a start of that title (recent songs) and counts a start of "shared"
// Changes whose save failed are saved again before it prints "done" and exits 0.

#include "store/LibraryStore.h"

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>

using namespace tonewell;

namespace {

TrackRef track(const QString& title) {
    return std::make_shared<Track>(title, QStringLiteral("parallel"), std::nullopt,
                                   QStringLiteral("00:00"), std::nullopt, std::nullopt,
                                   std::nullopt, PlayerSourceStatus::library, std::nullopt, false);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: store_parallel_writer STORE_FILE KIND WRITER COUNT\n");
        return 2;
    }
    const QString kind = QString::fromLocal8Bit(argv[2]);
    const QString writer = QString::fromLocal8Bit(argv[3]);
    const int count = QString::fromLocal8Bit(argv[4]).toInt();
    LibraryStore store(QString::fromLocal8Bit(argv[1]), nullptr);
    if (!store.openFailure().isEmpty()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(store.openFailure()));
        return 1;
    }
    std::optional<Playlist> shared;
    for (const Playlist& p : store.fetchPlaylists())
        if (p.playlistName == QStringLiteral("shared"))
            shared = p;

    std::printf("ready\n");
    std::fflush(stdout);
    std::string go;
    std::getline(std::cin, go);

    for (int i = 0; i < count; ++i) {
        const QString title = QStringLiteral("w%1-%2").arg(writer).arg(i);
        if (kind == u"entries" && shared) {
            store.addTracksToPlaylist(*shared, {track(title)});
        } else if (kind == u"playlists") {
            store.createPlaylist(title);
        } else if (kind == u"favourites") {
            store.addFavourite(*track(title));
        } else if (kind == u"presets") {
            store.addCustomPreset(title, QStringLiteral("1|2|3|4|5|6|7"));
        } else if (kind == u"plays") {
            // As the player does: the recent-song step, then the count.
            store.addRecentSong(title, i);
            store.incrementPlayCount(QStringLiteral("shared"));
        } else {
            std::fprintf(stderr, "unknown kind or no playlist \"shared\"\n");
            return 2;
        }
    }
    // Another writer may have held the lock past the wait; what is pending goes now.
    for (int attempt = 0; store.hasPendingChanges(); ++attempt) {
        QString error;
        if (!store.saveContext(&error) && attempt == 100) {
            std::fprintf(stderr, "could not save: %s\n", qPrintable(error));
            return 1;
        }
    }
    std::printf("done\n");
    return 0;
}
