// Writes to a store in a burst and prints the number of each operation once its save has
// returned successfully, for a test that kills it at random moments.
//
// Usage: store_crash_writer STORE_FILE RUN
// Operation i of run R works on the title "rR-i": i % 4 == 0 creates a playlist of that name,
// 1 adds a track of that title to the playlist "burst", 2 adds a favourite of that title, and
// 3 counts a start of the title "counter".

#include "store/LibraryStore.h"

#include <QCoreApplication>
#include <cstdio>

using namespace tonewell;

namespace {

TrackRef track(const QString& title) {
    return std::make_shared<Track>(title, QStringLiteral("crash"), std::nullopt,
                                   QStringLiteral("00:00"), std::nullopt, std::nullopt,
                                   std::nullopt, PlayerSourceStatus::library, std::nullopt, false);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: store_crash_writer STORE_FILE RUN\n");
        return 2;
    }
    const QString run = QString::fromLocal8Bit(argv[2]);
    LibraryStore store(QString::fromLocal8Bit(argv[1]), nullptr);
    if (!store.openFailure().isEmpty()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(store.openFailure()));
        return 1;
    }
    std::optional<Playlist> burst;
    const auto findBurst = [&] {
        for (const Playlist& p : store.fetchPlaylists())
            if (p.playlistName == QStringLiteral("burst"))
                burst = p;
    };
    findBurst();
    if (!burst) {
        store.createPlaylist(QStringLiteral("burst"));
        findBurst();
    }
    std::printf("ready\n");
    std::fflush(stdout);

    for (int i = 0; i < 100000; ++i) {
        const QString title = QStringLiteral("r%1-%2").arg(run).arg(i);
        switch (i % 4) {
        case 0:
            store.createPlaylist(title);
            break;
        case 1:
            store.addTracksToPlaylist(*burst, {track(title)});
            break;
        case 2:
            store.addFavourite(*track(title));
            break;
        default:
            store.incrementPlayCount(QStringLiteral("counter"));
            break;
        }
        if (store.hasPendingChanges())
            continue;
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
    return 0;
}
