// The music library's speed on a generated folder: makes N tagged files (copies of four short
// tones, MP3, FLAC, M4A and Ogg, each tagged on its own), then times a first scan into an
// empty index with the files in the page cache, an unchanged rescan, and a search for each
// prefix of typed titles (the per-keystroke query).
//
// bench_library make DIR N BASE...   writes N files under DIR/music from the BASE tones
// bench_library run DIR              times the scans and the search; prints one line each

#include "platform/media/FolderMediaLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <vector>

using namespace tonewell;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const char* const kWords[] = {"Morning", "Light", "River", "Echo",   "Velvet", "Night",
                              "Café",    "Storm", "Glass", "Ember",  "Hollow", "Signal",
                              "Paper",   "Moon",  "Drift", "Harbor", "Élan",   "Wire"};

QString phrase(int seed, int words) {
    QStringList parts;
    for (int i = 0; i < words; ++i) {
        seed = seed * 1103515245 + 12345;
        parts << QString::fromUtf8(kWords[(seed >> 8) % std::size(kWords)]);
    }
    return parts.join(u' ');
}

int make(const QString& dir, int count, const QStringList& bases) {
    for (int i = 0; i < count; ++i) {
        const QString& base = bases[i % bases.size()];
        const QString folder =
            QStringLiteral("%1/music/artist%2/album%3").arg(dir).arg(i / 200).arg(i / 20);
        QDir().mkpath(folder);
        const QString path = QStringLiteral("%1/%2 track.%3")
                                 .arg(folder)
                                 .arg(i, 5, 10, QLatin1Char('0'))
                                 .arg(QFileInfo(base).suffix());
        QFile::remove(path);
        if (!QFile::copy(base, path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        TagLib::FileRef file(QFile::encodeName(path).constData());
        if (file.isNull()) {
            std::fprintf(stderr, "cannot tag %s\n", qPrintable(path));
            return 1;
        }
        file.tag()->setTitle(TagLib::String(phrase(i, 3).toStdString() + " " + std::to_string(i),
                                            TagLib::String::UTF8));
        file.tag()->setArtist(
            TagLib::String(phrase(i / 200 + 7, 2).toStdString(), TagLib::String::UTF8));
        file.tag()->setAlbum(
            TagLib::String(phrase(i / 20 + 3, 2).toStdString(), TagLib::String::UTF8));
        file.tag()->setTrack(unsigned(i % 20 + 1));
        file.save();
    }
    return 0;
}

int run(const QString& dir) {
    const QString index = dir + QStringLiteral("/index.sqlite");
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(index + QLatin1String(suffix));
    FolderMediaLibrary library({dir + QStringLiteral("/music")}, index);

    auto start = Clock::now();
    const FolderMediaLibrary::ScanReport first = library.scan();
    const double firstMs = msSince(start);
    std::printf("first scan: %d songs, %d skipped, %.0f ms (%.0f files/s)\n", first.songs,
                first.skipped, firstMs, first.songs / (firstMs / 1000.0));

    std::vector<double> rescans;
    for (int i = 0; i < 5; ++i) {
        start = Clock::now();
        const FolderMediaLibrary::ScanReport again = library.scan();
        rescans.push_back(msSince(start));
        if (again.unchanged != first.songs)
            std::fprintf(stderr, "rescan read %d files again\n", again.added + again.updated);
    }
    std::sort(rescans.begin(), rescans.end());
    std::printf("unchanged rescan: median %.1f ms, worst %.1f ms (5 runs)\n", rescans[2],
                rescans.back());

    // Each prefix of a few typed queries, as the search field sends them.
    std::vector<double> keystrokes;
    for (const QString& typed : {QStringLiteral("morning light"), QStringLiteral("cafe"),
                                 QStringLiteral("ELAN 12"), QStringLiteral("harbor moon 99")}) {
        for (qsizetype n = 1; n <= typed.size(); ++n) {
            const MediaQuery query{{MediaPredicate::Property::title, typed.left(n),
                                    MediaPredicate::Comparison::contains}};
            start = Clock::now();
            const qsizetype found = library.items(query).size();
            keystrokes.push_back(msSince(start));
            (void)found;
        }
    }
    std::sort(keystrokes.begin(), keystrokes.end());
    std::printf("search per keystroke over %lld songs: median %.2f ms, worst %.2f ms (%zu "
                "queries)\n",
                static_cast<long long>(library.songs().size()), keystrokes[keystrokes.size() / 2],
                keystrokes.back(), keystrokes.size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 5 && args[1] == u"make")
        return make(args[2], args[3].toInt(), args.mid(4));
    if (args.size() == 3 && args[1] == u"run")
        return run(args[2]);
    std::fprintf(stderr, "usage: bench_library make DIR N BASE... | run DIR\n");
    return 2;
}
