// The Home tab over a large music library: from opening the window to the frame that shows the
// all-songs list, the part of that from the list's rows arriving to that frame, and the longest
// gap between frames meanwhile (a stall a user would see). The library's index is made once
// before the timed runs, as it is after the first start. Runs on whatever display it is given
// (bench/library.sh gives it Xvfb).
//   bench_library_frames MUSIC_DIR [RUNS]

#include "app/AppPaths.h"
#include "app/Application.h"
#include "platform/audio/output/AudioOutput.h"
#include "store/DefaultManager.h"
#include "ui/HomeScreen.h"
#include "window/WindowContext.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QQmlApplicationEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(TonewellPlugin)

namespace {

struct Run {
    double openToListMs = -1;
    double rowsToFrameMs = -1;
    double longestGapMs = 0;
    int rows = 0;
};

Run openOnce(const QString& home, const QString& music) {
    using namespace tonewell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TONEWELL_HOME"), home);
    qputenv("TONEWELL_MUSIC_LIBRARY", QFile::encodeName(music));
    Application app(AppPaths::fromEnvironment(env));
    app.launch();
    app.defaultManager().set(DefaultManager::introFinishedKey, QVariant(true));
    std::string error;
    app.startPlayer(createAudioOutput("null", nullptr, &error));

    Run run;
    QElapsedTimer clock;
    clock.start();
    qint64 rowsAt = -1;
    qint64 lastFrame = -1;
    QEventLoop loop;
    WindowContext context(app);
    LibraryTrackModel* songs = context.home()->songs();
    const auto rowsArrived = [&] {
        if (rowsAt < 0 && songs->rowCount() > 0)
            rowsAt = clock.nsecsElapsed();
    };
    QObject::connect(songs, &QAbstractItemModel::modelReset, songs, rowsArrived);
    QObject::connect(songs, &QAbstractItemModel::rowsInserted, songs, rowsArrived);
    rowsArrived();

    QQmlApplicationEngine engine;
    engine.load(WindowContext::mainUrl());
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window)
        return run;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastFrame >= 0)
            run.longestGapMs = std::max(run.longestGapMs, double(now - lastFrame) / 1e6);
        lastFrame = now;
        // The frame after the rows arrived is the first to draw them.
        if (rowsAt >= 0 && run.rowsToFrameMs < 0) {
            run.rowsToFrameMs = double(now - rowsAt) / 1e6;
            run.openToListMs = double(now) / 1e6;
            run.rows = songs->rowCount();
            QTimer::singleShot(200, &loop, &QEventLoop::quit);
        }
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication gui(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_library_frames MUSIC_DIR [RUNS]\n");
        return 2;
    }
    const int runs = args.size() > 2 ? std::max(1, args[2].toInt()) : 5;
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QTemporaryDir home;

    // The first start makes the index; it is not timed.
    const Run first = openOnce(home.path(), args[1]);
    if (first.rows == 0) {
        std::fprintf(stderr, "the library showed no songs\n");
        return 1;
    }
    std::vector<double> open;
    std::vector<double> toFrame;
    std::vector<double> gaps;
    int rows = 0;
    for (int i = 0; i < runs; ++i) {
        const Run run = openOnce(home.path(), args[1]);
        if (run.rows == 0) {
            std::fprintf(stderr, "run %d showed no songs\n", i + 1);
            return 1;
        }
        open.push_back(run.openToListMs);
        toFrame.push_back(run.rowsToFrameMs);
        gaps.push_back(run.longestGapMs);
        rows = run.rows;
    }
    std::printf("all-songs list of %d songs: window open to the list's first frame median %.0f ms; "
                "rows to that frame median %.1f ms (worst %.1f); longest gap between frames "
                "median %.1f ms (worst %.1f); %d runs\n",
                rows, median(open), median(toFrame),
                *std::max_element(toFrame.begin(), toFrame.end()), median(gaps),
                *std::max_element(gaps.begin(), gaps.end()), runs);
    return 0;
}
