#include "engine/PrivatePulse.h"
#include "session/PrivateBus.h"
#include "support/TestAudio.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <cstring>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

using test::waitUntil;

/// `tonewell play` on a PulseAudio daemon of the test's own, which the test can load sinks into,
/// make calls on and stop, with the session's log lines on standard error.
class PlaySessionTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        pulse = std::make_unique<test::PrivatePulse>(dir.filePath(QStringLiteral("pulse")));
        QString error;
        if (!pulse->start(&error)) {
            if (test::servicesRequired())
                FAIL() << "a private PulseAudio daemon did not start: " << error.toStdString();
            GTEST_SKIP() << "NO SOUND SERVER: " << error.toStdString();
        }
    }

    void TearDown() override {
        if (play.state() != QProcess::NotRunning) {
            play.write("quit\n");
            if (!play.waitForFinished(10000))
                play.kill();
        }
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), QString::fromStdString(pulse->server));
        return env;
    }

    /// Runs a PulseAudio client (pactl, paplay, parec) on the test's daemon to its end.
    QByteArray client(const QString& program, const QStringList& args) {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(program, args);
        EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
        EXPECT_EQ(process.exitCode(), 0)
            << program.toStdString() << ": " << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    }

    /// Plays a `seconds` long tone; `bus` is the session bus it may show itself on (none: no bus).
    /// With `cover` the tone is an MP3 with that picture embedded.
    void startPlaying(double seconds, const QString& bus = {}, const QImage& cover = {}) {
        QString song = dir.filePath(QStringLiteral("song.wav"));
        test::writeWav(song, {48000, 2}, test::sine({48000, 2}, seconds, 440, 0.5));
        if (!cover.isNull()) {
            const QString picture = dir.filePath(QStringLiteral("cover.png"));
            ASSERT_TRUE(cover.save(picture));
            const QString mp3 = dir.filePath(QStringLiteral("song.mp3"));
            QProcess ffmpeg;
            ffmpeg.start(QStringLiteral("ffmpeg"),
                         {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), song,
                          QStringLiteral("-i"), picture, QStringLiteral("-map"),
                          QStringLiteral("0"), QStringLiteral("-map"), QStringLiteral("1"),
                          QStringLiteral("-c:v"), QStringLiteral("copy"),
                          QStringLiteral("-disposition:v"), QStringLiteral("attached_pic"), mp3});
            ASSERT_TRUE(ffmpeg.waitForFinished(60000));
            ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
            song = mp3;
        }
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("TONEWELL_HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tonewell.*=true"));
        env.remove(QStringLiteral("TONEWELL_AUDIO_OUTPUT"));
        // Without a session bus the player must say nothing about it.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        if (!bus.isEmpty())
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        play.setProcessEnvironment(env);
        play.start(QStringLiteral(TONEWELL_BINARY_DIR "/src/app/tonewell"),
                   {QStringLiteral("play"), song});
        ASSERT_TRUE(play.waitForStarted(5000));
        ASSERT_TRUE(waitForStatus("playing\t00:01"));
    }

    /// Asks for the status until its answer starts with `wanted`.
    bool waitForStatus(const QByteArray& wanted, int timeoutMs = 15000) {
        QByteArray last;
        const bool seen = waitUntil(
            [&] {
                play.write("status\n");
                QByteArray line;
                waitUntil(
                    [&] {
                        line += play.readAllStandardOutput();
                        return line.contains('\n');
                    },
                    2000);
                last = line.trimmed().split('\n').last();
                return last.startsWith(wanted);
            },
            timeoutMs);
        EXPECT_TRUE(seen) << "wanted " << wanted.toStdString() << ", last " << last.toStdString()
                          << "\n"
                          << err.toStdString();
        return seen;
    }

    /// Waits until standard error holds `line` `count` times.
    bool waitForLog(const QString& line, int count = 1, int timeoutMs = 15000) {
        const bool seen = waitUntil(
            [&] {
                err += QString::fromUtf8(play.readAllStandardError());
                return err.count(line + u'\n') >= count;
            },
            timeoutMs);
        EXPECT_TRUE(seen) << "no " << count << " x '" << line.toStdString() << "' in\n"
                          << err.toStdString();
        return seen;
    }

    /// playerctl's answer about our player on `bus`.
    static QString playerctl(const test::PrivateBus& bus, const QStringList& args) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("playerctl"),
                      QStringList{QStringLiteral("-p"), QStringLiteral("tonewell")} + args);
        EXPECT_TRUE(process.waitForFinished(20000));
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    QTemporaryDir dir;
    std::unique_ptr<test::PrivatePulse> pulse;
    QProcess play;
    QString err;
};

// A phone stream corks ours (module-role-cork): the engine holds, and when the call ends playback
// resumes only if the user's last action was a resume.
TEST_F(PlaySessionTest, ACallPausesAndItsEndResumesOnlyWhatWasPlaying) {
    const QString call = dir.filePath(QStringLiteral("call.wav"));
    test::writeWav(call, {48000, 1}, test::sine({48000, 1}, 1.5, 880, 0.2));
    for (const bool pausedFirst : {false, true}) {
        SCOPED_TRACE(pausedFirst ? "paused by the user" : "playing");
        TearDown();
        err.clear();
        startPlaying(60);
        if (pausedFirst)
            play.write("pause\n");

        QProcess phone;
        phone.setProcessEnvironment(environment());
        phone.start(QStringLiteral("paplay"),
                    {QStringLiteral("--property=media.role=phone"), call});
        ASSERT_TRUE(
            waitForLog(QStringLiteral("[tonewell.playback] Notification - audioInterrupt")));
        ASSERT_TRUE(waitForStatus("paused\t"));
        ASSERT_TRUE(phone.waitForFinished(20000));
        ASSERT_TRUE(
            waitForLog(QStringLiteral("[tonewell.playback] Notification - audioInterrupt"), 2));
        ASSERT_TRUE(waitForLog(
            QStringLiteral("[tonewell.playback] Notification - playPauseForAudioInterrupt")));
        if (pausedFirst) {
            EXPECT_TRUE(waitForStatus("paused\t"));
        } else {
            // Resumed where it was held.
            EXPECT_TRUE(waitForStatus("playing\t00:0"));
        }
    }
    EXPECT_FALSE(err.contains(QStringLiteral("D-Bus"), Qt::CaseInsensitive)) << err.toStdString();
}

// The sink we play on goes away: the player pauses. A new sink made the default: the engine starts
// again there and plays, and that sink's monitor hears the song.
TEST_F(PlaySessionTest, LosingTheSinkPausesAndANewDefaultSinkPlays) {
    const QByteArray module =
        client(QStringLiteral("pactl"),
               {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                QStringLiteral("sink_name=tonewell_phones"),
                QStringLiteral("sink_properties=device.description=Phones")})
            .trimmed();
    client(QStringLiteral("pactl"),
           {QStringLiteral("set-default-sink"), QStringLiteral("tonewell_phones")});
    startPlaying(60);

    client(QStringLiteral("pactl"), {QStringLiteral("unload-module"), QString::fromLatin1(module)});
    ASSERT_TRUE(waitForLog(QStringLiteral(
        "[tonewell.playback] AVAudioSession.RouteChangeReason - .oldDeviceUnavailable")));
    EXPECT_TRUE(waitForLog(QStringLiteral("[tonewell.playback] Port type: Virtual, name: Phones")));
    EXPECT_TRUE(waitForStatus("paused\t"));

    client(QStringLiteral("pactl"),
           {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
            QStringLiteral("sink_name=tonewell_speakers"), QStringLiteral("rate=48000")});
    client(QStringLiteral("pactl"),
           {QStringLiteral("set-default-sink"), QStringLiteral("tonewell_speakers")});
    ASSERT_TRUE(waitForLog(QStringLiteral("[tonewell.playback] Audio sources plugged in")));
    EXPECT_TRUE(waitForStatus("playing\t"));

    // Half a second of what the new sink plays.
    QProcess parec;
    parec.setProcessEnvironment(environment());
    parec.start(QStringLiteral("parec"),
                {QStringLiteral("-d"), QStringLiteral("tonewell_speakers.monitor"),
                 QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
                 QStringLiteral("--channels=1"), QStringLiteral("--raw")});
    ASSERT_TRUE(parec.waitForStarted(5000));
    QByteArray recorded;
    const qsizetype wanted = 48000 / 2 * qsizetype(sizeof(float));
    waitUntil(
        [&] {
            parec.waitForReadyRead(100);
            recorded += parec.readAllStandardOutput();
            // The stream's start may hold silence before the song arrives: keep the latest.
            return recorded.size() >= 4 * wanted;
        },
        15000);
    parec.kill();
    parec.waitForFinished(5000);
    ASSERT_GE(recorded.size(), wanted);
    std::vector<float> mono(size_t(wanted) / sizeof(float));
    std::memcpy(mono.data(), recorded.constData() + recorded.size() - wanted, size_t(wanted));
    EXPECT_GT(test::rms(mono), 0.1) << "the new sink hears silence";
    EXPECT_NEAR(test::toneFrequency(mono, 48000), 440.0, 5.0);
}

// The sound server dies and comes back: said once, played on the null output meanwhile, and
// back on the server once it answers again.
TEST_F(PlaySessionTest, ASoundServerThatComesBackIsPlayedOnAgain) {
    startPlaying(60);
    pulse->stop();
    ASSERT_TRUE(waitForLog(QStringLiteral("; playing on the null output.")));
    QString error;
    ASSERT_TRUE(pulse->start(&error)) << error.toStdString();
    ASSERT_TRUE(waitForLog(QStringLiteral("tonewell: the sound server is back; playing on it.")));
    EXPECT_TRUE(waitForStatus("playing\t"));
    EXPECT_EQ(err.count(QStringLiteral("the connection to the sound server was lost")), 1)
        << err.toStdString();
    // Our stream is on the server again.
    EXPECT_TRUE(waitUntil(
        [&] {
            return client(QStringLiteral("pactl"),
                          {QStringLiteral("list"), QStringLiteral("sink-inputs")})
                .contains("media.role = \"music\"");
        },
        10000));
}

// On a session bus `tonewell play` is an MPRIS player: playerctl reads it, its volume is the
// volume booster's under the panel's rules, and Quit ends it.
TEST_F(PlaySessionTest, PlayIsAnMprisPlayerOnTheSessionBus) {
    test::PrivateBus bus(dir.filePath(QStringLiteral("bus")));
    QString error;
    ASSERT_TRUE(bus.start(&error)) << error.toStdString();
    startPlaying(60, bus.address);
    const auto playerctl = [&](const QStringList& args) { return this->playerctl(bus, args); };
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                         QStringLiteral("{{title}}|{{artist}}|{{album}}")}),
              QStringLiteral("song.wav|-|-"));

    // Volumes above 1 (playerctl stops at 1) straight over the bus.
    QDBusConnection client = QDBusConnection::connectToBus(bus.address, QStringLiteral("client"));
    const auto setVolume = [&](double volume) {
        QDBusMessage set = QDBusMessage::createMethodCall(
            QStringLiteral("org.mpris.MediaPlayer2.tonewell"),
            QStringLiteral("/org/mpris/MediaPlayer2"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        set << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("Volume")
            << QVariant::fromValue(QDBusVariant(volume));
        const QDBusMessage reply = client.call(set);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    };
    const auto volume = [&] { return playerctl({QStringLiteral("volume")}).toDouble(); };
    // The booster is off: its slider, and so the volume, does not move.
    setVolume(2.0);
    EXPECT_EQ(volume(), 1.0);
    play.write("volume on\n");
    EXPECT_TRUE(waitUntil(
        [&] {
            setVolume(2.0);
            return volume() == 2.0;
        },
        10000));
    // Beyond the panel's scale it stops at the top.
    setVolume(7.0);
    EXPECT_EQ(volume(), 3.0);

    const QDBusMessage reply = client.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.mpris.MediaPlayer2.tonewell"),
        QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("org.mpris.MediaPlayer2"),
        QStringLiteral("Quit")));
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(play.waitForFinished(10000));
    EXPECT_EQ(play.exitCode(), 0);
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
}

// The cover embedded in the playing file reaches the desktop as a small picture in the cache.
TEST_F(PlaySessionTest, PlayShowsTheFilesCover) {
    test::PrivateBus bus(dir.filePath(QStringLiteral("bus")));
    QString error;
    ASSERT_TRUE(bus.start(&error)) << error.toStdString();
    QImage cover(400, 300, QImage::Format_RGB32);
    cover.fill(Qt::red);
    startPlaying(60, bus.address, cover);
    const QUrl art(playerctl(bus, {QStringLiteral("metadata"), QStringLiteral("mpris:artUrl")}));
    ASSERT_TRUE(art.isLocalFile()) << art.toString().toStdString();
    EXPECT_TRUE(art.toLocalFile().startsWith(dir.filePath(QStringLiteral("home"))));
    const QImage shown(art.toLocalFile());
    ASSERT_FALSE(shown.isNull());
    EXPECT_LE(shown.width(), 50);
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2).red(), 255);
    play.write("quit\n");
    EXPECT_TRUE(play.waitForFinished(10000));
}

} // namespace
} // namespace tonewell
