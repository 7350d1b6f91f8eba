// The window drawing the visualizer while a song plays: frames per second, the interval
// between frames and the render thread's time per frame, the process's CPU share and its peak
// memory. Runs on whatever display it is given (bench/window.sh gives it Xvfb).
//   bench_visualizer_frames FILE [SECONDS] [circle|bars]

#include "app/AppPaths.h"
#include "app/Application.h"
#include "platform/audio/output/AudioOutput.h"
#include "playback/PlayerBridge.h"
#include "playback/PlayerPage.h"
#include "store/DefaultManager.h"
#include "store/Track.h"
#include "ui/VisualizerView.h"
#include "window/WindowContext.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

Q_IMPORT_QML_PLUGIN(TonewellPlugin)

namespace {

using Clock = std::chrono::steady_clock;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication gui(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_visualizer_frames FILE [SECONDS] [circle|bars]\n");
        return 2;
    }
    const int seconds = args.size() > 2 ? args[2].toInt() : 10;
    const bool circle = args.size() <= 3 || args[3] != u"bars";
    QQuickStyle::setStyle(QStringLiteral("Material"));

    using namespace tonewell;
    Application app(AppPaths::fromEnvironment());
    app.launch();
    app.defaultManager().set(DefaultManager::introFinishedKey, QVariant(true));
    std::string error;
    app.startPlayer(createAudioOutput("null", nullptr, &error));
    const TrackRef track = Track::forLocalFile(args[1]);
    app.playerBridge().setGlobalTracksArray({track});
    app.player().playTrack(track, true, true);

    WindowContext context(app);
    auto engine = std::make_unique<QQmlApplicationEngine>();
    engine->load(WindowContext::mainUrl());
    auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().value(0));
    if (!window)
        return 1;
    auto* sheet = window->findChild<QObject*>(QStringLiteral("visualizerSheet"));
    if (!sheet)
        return 1;
    QMetaObject::invokeMethod(sheet, "open");
    VisualizerView& visualizer = app.visualizer();
    visualizer.setVisualizerActive(true);
    for (int i = 0; i < 5 && visualizer.isCircleStyle() != circle; ++i)
        visualizer.nextStyle();

    // Frame times come from the render thread, which alone touches these until it stops.
    std::atomic<bool> recording = false;
    std::vector<double> intervals;
    std::vector<double> renders;
    intervals.reserve(100000);
    renders.reserve(100000);
    Clock::time_point lastSwap;
    Clock::time_point renderStart;
    QObject::connect(
        window, &QQuickWindow::beforeRendering, window, [&] { renderStart = Clock::now(); },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::afterRendering, window,
        [&] {
            if (recording)
                renders.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - renderStart).count());
        },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            const auto now = Clock::now();
            if (recording && lastSwap != Clock::time_point())
                intervals.push_back(
                    std::chrono::duration<double, std::milli>(now - lastSwap).count());
            lastSwap = recording ? now : Clock::time_point();
        },
        Qt::DirectConnection);

    // Two seconds to settle, then the measured stretch.
    double cpuAtStart = 0.0;
    double cpu = 0.0;
    double wall = 0.0;
    Clock::time_point wallAtStart;
    QTimer::singleShot(2000, [&] {
        cpuAtStart = cpuSeconds();
        wallAtStart = Clock::now();
        recording = true;
    });
    QTimer::singleShot(2000 + seconds * 1000, [&] {
        recording = false;
        wall = std::chrono::duration<double>(Clock::now() - wallAtStart).count();
        cpu = cpuSeconds() - cpuAtStart;
        QCoreApplication::quit();
    });
    const int status = QGuiApplication::exec();
    // The render thread ends with the window.
    engine.reset();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("visualizer (%s, playing): %.1f frames/s; between frames median %.2f ms, "
                "p95 %.2f ms; render median %.2f ms, p95 %.2f ms; CPU %.1f %% of one core; "
                "peak RSS %.1f MB\n",
                circle ? "circle" : "bars", double(intervals.size()) / wall,
                percentile(intervals, 0.5), percentile(intervals, 0.95), percentile(renders, 0.5),
                percentile(renders, 0.95), 100.0 * cpu / wall, double(usage.ru_maxrss) / 1024.0);
    return status;
}
