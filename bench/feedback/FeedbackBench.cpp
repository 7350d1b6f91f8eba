// Prepares one screenshot as the report form does (decode, JPEG at quality 25, Base64) on the
// thread pool while the main thread runs a 1 ms timer, and prints the time taken, the sizes and
// the longest the main thread went without its timer.
#include "support/ScreenshotEncoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_feedback IMAGE\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });

    QFutureWatcher<tonewell::support::EncodedScreenshot> watcher;
    QObject::connect(&watcher, &QFutureWatcher<tonewell::support::EncodedScreenshot>::finished,
                     &app, &QCoreApplication::quit);
    clock.start();
    ticker.start(1);
    watcher.setFuture(QtConcurrent::run(tonewell::support::encodeScreenshot, path));
    app.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;

    const tonewell::support::EncodedScreenshot result = watcher.result();
    if (!result.error.isEmpty()) {
        std::fprintf(stderr, "bench_feedback: %s\n", qPrintable(result.error));
        return 1;
    }
    std::printf("%.3f %lld %lld %.2f\n", seconds, static_cast<long long>(result.jpegSize),
                static_cast<long long>(result.base64.size()), longestGap / 1e6);
    return 0;
}
