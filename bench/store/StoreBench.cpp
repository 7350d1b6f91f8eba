// The store's hot operations at the large end of real use: a playlist of 10,000 entries and
// 10,000 favourites. Each case reports the median of its repetitions.

#include "store/LibraryStore.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace tonewell;

namespace {

constexpr int bigSize = 10000;

TrackRef track(const QString& title, const QString& artist) {
    return std::make_shared<Track>(title, artist, std::nullopt, QStringLiteral("00:00"),
                                   std::nullopt, std::nullopt, std::nullopt,
                                   PlayerSourceStatus::library, std::nullopt, false);
}

QString title(int i) {
    return QStringLiteral("Song number %1").arg(i, 5, 10, QLatin1Char('0'));
}
QString artist(int i) {
    return QStringLiteral("Artist %1").arg(i % 97);
}

/// One store file holding the big playlist and the favourites, built once.
struct BigStore {
    QTemporaryDir dir;
    std::unique_ptr<LibraryStore> store;
    Playlist big;

    BigStore() {
        store =
            std::make_unique<LibraryStore>(dir.filePath(QStringLiteral("store.sqlite")), nullptr);
        store->createPlaylist(QStringLiteral("big"));
        big = store->fetchPlaylists().first();
        QList<TrackRef> tracks;
        for (int i = 0; i < bigSize; ++i)
            tracks << track(title(i), artist(i));
        store->addTracksToPlaylist(big, tracks);
        for (const TrackRef& t : tracks)
            store->addFavourite(*t);
        for (int i = 0; i < 20; ++i)
            store->addRecentSong(title(i), i);
    }

    static BigStore& get() {
        static BigStore instance;
        return instance;
    }
};

// 100 tracks, half already in the playlist: the duplicate check plus 50 new entries in one save.
void addHundredTracks(benchmark::State& state) {
    BigStore& s = BigStore::get();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QList<TrackRef> tracks;
        QList<TrackRef> fresh;
        for (int i = 0; i < 50; ++i) {
            tracks << track(title(i * 199 % bigSize), artist(i * 199 % bigSize));
            fresh << track(QStringLiteral("New %1-%2").arg(round).arg(i),
                           QStringLiteral("Someone"));
            tracks << fresh.last();
        }
        ++round;
        state.ResumeTiming();

        const QList<TrackRef> duplicates = s.store->addTracksToPlaylist(s.big, tracks);
        benchmark::DoNotOptimize(duplicates.size());

        state.PauseTiming(); // back to 10,000 entries
        for (const TrackRef& t : fresh)
            s.store->removeTrackFromPlaylist(s.big, *t);
        state.ResumeTiming();
    }
}

void songsOfPlaylist(benchmark::State& state) {
    BigStore& s = BigStore::get();
    for (auto _ : state) {
        const QList<PlaylistEntry> songs = s.store->songsOfPlaylist(s.big);
        benchmark::DoNotOptimize(songs.size());
    }
}

void isFavourite(benchmark::State& state) {
    BigStore& s = BigStore::get();
    const TrackRef present = track(title(bigSize - 1), artist(bigSize - 1));
    const TrackRef absent = track(QStringLiteral("Not a favourite"), artist(1));
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.store->isFavourite(*present));
        benchmark::DoNotOptimize(s.store->isFavourite(*absent));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

// A full history of 20: every call removes the title's older record, adds it and trims.
void addRecentSongWithTrim(benchmark::State& state) {
    BigStore& s = BigStore::get();
    int i = 0;
    for (auto _ : state)
        s.store->addRecentSong(title(i++ % 40), 20);
}

} // namespace

BENCHMARK(addHundredTracks)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(songsOfPlaylist)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(isFavourite)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(addRecentSongWithTrim)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    // The SQL driver is a plugin, which needs an application object.
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("tonewell.store.info=false"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
