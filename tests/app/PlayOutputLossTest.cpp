#include "engine/PrivatePulse.h"
#include "support/CliProcess.h"
#include "support/TestAudio.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

// The sound server dies while `tonewell play` plays: with the output chosen automatically it says
// so once and plays on without a device to the end of the list; asked for by name, it exits 1.
TEST(PlayOutputLossTest, TheSoundServerGoingAwayIsSaidOnce) {
    struct Case {
        const char* output; // TONEWELL_AUDIO_OUTPUT; "" for the automatic choice
        int status;
        const char* message;
    };
    for (const Case& c : {Case{"", 0, "; playing on the null output."}, Case{"pulse", 1, ""}}) {
        SCOPED_TRACE(c.output);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        test::PrivatePulse pulse(dir.filePath(QStringLiteral("pulse")));
        QString error;
        if (!pulse.start(&error)) {
            if (test::servicesRequired())
                FAIL() << "a private PulseAudio daemon did not start: " << error.toStdString();
            GTEST_SKIP() << "NO SOUND SERVER: " << error.toStdString();
        }
        const QString song = dir.filePath(QStringLiteral("song.wav"));
        test::writeWav(song, {44100, 2}, test::sine({44100, 2}, 3.0, 440, 0.5));

        QProcess play;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TONEWELL_HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("PULSE_SERVER"), QString::fromStdString(pulse.server));
        env.insert(QStringLiteral("TONEWELL_AUDIO_OUTPUT"), QString::fromUtf8(c.output));
        if (!*c.output)
            env.remove(QStringLiteral("TONEWELL_AUDIO_OUTPUT"));
        play.setProcessEnvironment(env);
        play.start(QStringLiteral(TONEWELL_BINARY_DIR "/src/app/tonewell"),
                   {QStringLiteral("play"), song});
        ASSERT_TRUE(play.waitForStarted(5000));
        // Playing on the server: its clock has moved.
        const QByteArray out = test::askStatusUntil(play, "playing\t00:01", 10000);
        ASSERT_TRUE(out.contains("playing\t00:01"))
            << out.toStdString() << play.readAllStandardError().toStdString();

        pulse.stop();
        play.closeWriteChannel();
        const bool finished = play.waitForFinished(20000);
        if (!finished)
            play.kill();
        ASSERT_TRUE(finished) << "play did not end after losing the sound server";
        EXPECT_EQ(play.exitCode(), c.status);
        const QString err = QString::fromUtf8(play.readAllStandardError());
        EXPECT_EQ(err.count(QStringLiteral("the connection to the sound server was lost")), 1)
            << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.message))) << err.toStdString();
    }
}

} // namespace
} // namespace tonewell
