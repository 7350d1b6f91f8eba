// Plays one stream through StreamPlayer on the output TONEWELL_AUDIO_OUTPUT names.
//   stream_bench URL                 exits as soon as the first audio reaches the output
//   stream_bench URL --seconds N     plays N seconds, printing every 30 s the elapsed time, the
//                                    CPU used so far (percent of one core) and the RSS in kB
#include "platform/stream/StreamPlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace {

long rssKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: stream_bench URL [--seconds N]\n");
        return 2;
    }
    const int seconds = args.indexOf(QStringLiteral("--seconds")) > 0
                            ? args.value(args.indexOf(QStringLiteral("--seconds")) + 1).toInt()
                            : 0;
    tonewell::StreamPlayer player{QUrl(args[1])};
    QObject::connect(&player, &tonewell::StreamPlayer::failed, &app, [](const QString& error) {
        std::fprintf(stderr, "stream_bench: %s\n", qPrintable(error));
        QCoreApplication::exit(1);
    });
    if (seconds == 0) {
        QObject::connect(&player, &tonewell::StreamPlayer::audioStarted, &app,
                         [] { QCoreApplication::exit(0); });
    } else {
        QElapsedTimer clock;
        clock.start();
        auto* report = new QTimer(&app);
        QObject::connect(report, &QTimer::timeout, &app, [&clock, seconds] {
            const double elapsed = double(clock.elapsed()) / 1000.0;
            std::printf("%.0f\t%.2f\t%ld\n", elapsed, 100.0 * cpuSeconds() / elapsed, rssKb());
            std::fflush(stdout);
            if (elapsed >= seconds)
                QCoreApplication::exit(0);
        });
        report->start(30000);
    }
    player.play();
    return app.exec();
}
