// Times MPRIS calls from a client connection of its own to `tonewell play`'s player (the real
// engine on the null output), each call's round trip from sending it to its reply, which comes
// after the engine has been told. Prints the median, 90th and 99th percentiles and the worst.
//   bench_remote_round_trip [CALLS]    (needs DBUS_SESSION_BUS_ADDRESS)

#include "app/AppPaths.h"
#include "app/Application.h"
#include "app/Cli.h"
#include "engine/AudioManager.h"
#include "platform/audio/output/AudioOutput.h"
#include "platform/session/MprisService.h"
#include "playback/PlayerBridge.h"
#include "playback/PlayerPage.h"
#include "support/TestAudio.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace tonewell;

namespace {

// Round-trip times for one kind of call, plus the number of calls whose reply was not a normal
// method reply.
struct Figures {
    std::vector<double> microseconds;
    int failures = 0;
};

// Takes the vector by value so the sort leaves the caller's copy alone.
void print(const char* what, std::vector<double> us) {
    std::sort(us.begin(), us.end());
    const auto at = [&](double q) {
        // A percentile is the element at index q times the count, clamped to the last element. For
        // 2000 calls, p90 is index 1800 and p99 is index 1980.
        return us[std::min(us.size() - 1, size_t(q * double(us.size())))];
    };
    std::printf("%-10s calls %zu  median %.0f us  p90 %.0f us  p99 %.0f us  max %.0f us\n", what,
                us.size(), at(0.5), at(0.9), at(0.99), us.back());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    Cli::setUpLogging();
    // The floor of 10 keeps the Next loop running at least once, since it makes calls / 10 calls.
    // The default of 2000 gives 200 Next calls.
    const int calls = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "bench_remote_round_trip: no session bus\n");
        return 1;
    }
    QTemporaryDir home;
    // A fresh temporary home is set before AppPaths::fromEnvironment reads it, so the run starts
    // from empty app files.
    qputenv("TONEWELL_HOME", QFile::encodeName(home.path()));
    Application app(AppPaths::fromEnvironment());
    app.launch();
    std::string notice, error;
    app.startPlayer(createAudioOutput("null", &notice, &error));
    QList<TrackRef> list;
    for (int i = 0; i < 3; ++i) {
        const QString path = home.filePath(QStringLiteral("tone%1.wav").arg(i));
        // Three tones at 440, 550 and 660 Hz, giving Next tracks to move on to.
        test::writeWav(path, {44100, 2}, test::sine({44100, 2}, 30.0, 440.0 + 110 * i, 0.25));
        list << Track::forLocalFile(path);
    }
    app.playerBridge().setGlobalTracksArray(list);
    app.player().playTrack(list.front(), true, true);

    MprisService mpris(app.nowPlaying(), app.remoteCommands());
    if (!mpris.registerOn(QDBusConnection::sessionBus())) {
        std::fprintf(stderr, "bench_remote_round_trip: could not take the bus name\n");
        return 1;
    }
    const QString service = mpris.busName();
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");

    Figures playPause, next;
    // The calls run on their own thread and their own named connection. bus.call blocks until the
    // reply arrives, and the main thread's event loop must keep running to serve the MPRIS object.
    QThread* client = QThread::create([&] {
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("client"));
        const auto timed = [&](const char* method, Figures& figures) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                service, QLatin1String(MprisService::objectPath),
                QStringLiteral("org.mpris.MediaPlayer2.Player"), QLatin1String(method));
            // Only the blocking call lies between the two clock reads, so the figure is the full
            // round trip to the reply.
            const auto start = std::chrono::steady_clock::now();
            const QDBusMessage reply = bus.call(call);
            const auto end = std::chrono::steady_clock::now();
            figures.microseconds.push_back(
                std::chrono::duration<double, std::micro>(end - start).count());
            // Error replies still have their time recorded; they are counted as failures as well.
            if (reply.type() != QDBusMessage::ReplyMessage)
                ++figures.failures;
        };
        for (int i = 0; i < calls; ++i)
            timed("PlayPause", playPause);
        for (int i = 0; i < calls / 10; ++i)
            timed("Next", next);
    });
    // The main loop ends when the client thread finishes. wait() then makes sure it has fully
    // stopped before it is deleted.
    QObject::connect(client, &QThread::finished, &qapp, &QCoreApplication::quit);
    client->start();
    QCoreApplication::exec();
    client->wait();
    delete client;

    print("PlayPause", playPause.microseconds);
    print("Next", next.microseconds);
    // Every PlayPause toggles and Next plays: the engine must play now.
    const bool playing = app.audioManager().isPlaying();
    std::printf("failed calls %d, engine %s (expected playing)\n",
                playPause.failures + next.failures, playing ? "playing" : "paused");
    // Exit status 0 needs both a playing engine and no failed calls.
    return playing && playPause.failures + next.failures == 0 ? 0 : 1;
}
