/*
 * Runs the built tonewell binary's feedback command as a child process against a FakeSupportServer
 * in this test process. Each test checks the exit status, the printed text and what reached the
 * server. The fixture gives each test a fresh home and image directory and points the child at the
 * fake server with the shared test credentials. Tests adjust the environment map before calling
 * feedback(). Cases cover a full submission with screenshots, the song count before and after a
 * library scan, refused input (exit 2, no connection), server or credential failure (exit 1), a
 * failed upload left out, and a run with no network at all.
 */
#include "feedback/FeedbackTestSupport.h"
#include "support/TestAudio.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tonewell {
namespace {

using namespace Qt::StringLiterals;
using test::FakeSupportServer;
using test::Reply;

struct CommandRun {
    // Starts at -1 so an unfilled result differs from any exit code a finished run returns.
    int status = -1;
    QString out;
    QString err;
};

class FeedbackCommandTest : public ::testing::Test {
protected:
    /// Runs `tonewell feedback ARGS` while this thread's event loop serves the fake server.
    CommandRun feedback(const QStringList& args, bool offline = false) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"TONEWELL_HOME"_s, home.path());
        env.insert(u"TONEWELL_AUDIO_OUTPUT"_s, u"null"_s);
        env.insert(u"TONEWELL_SUPPORT_URL"_s, server.url());
        env.insert(u"TONEWELL_SUPPORT_USER"_s, test::supportUser);
        env.insert(u"TONEWELL_SUPPORT_PASSWORD"_s, test::supportPassword);
        // Every logging category is turned on, so the checks that the secret never appears cover
        // all log output.
        env.insert(u"QT_LOGGING_RULES"_s, u"*=true"_s);
        // Applied after the defaults, so a test can override any of them or remove one by giving
        // it a null QString.
        for (const auto& [name, value] : environment) {
            if (value.isNull())
                env.remove(name);
            else
                env.insert(name, value);
        }
        process.setProcessEnvironment(env);
        if (offline) {
            // A network namespace of its own has no route anywhere.
            process.setChildProcessModifier([] {
                if (::unshare(CLONE_NEWNET) != 0)
                    ::_exit(99);
            });
        }
        process.start(QStringLiteral(TONEWELL_BINARY_DIR "/src/app/tonewell"),
                      QStringList{u"feedback"_s} + args);
        EXPECT_TRUE(process.waitForStarted(5000));
        // Waiting through waitUntil keeps this thread's event loop turning so the in-process
        // server can accept and answer; a blocking wait on the process would stall it.
        EXPECT_TRUE(
            test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    static bool canMakeNetworkNamespace() {
        // Probes in a throwaway child so the test process never changes namespace; the result is
        // true only when that child exited normally with 0, and unshare can fail without the
        // needed privileges.
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(::unshare(CLONE_NEWNET) == 0 ? 0 : 1);
        int status = 0;
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    QString png(const QString& name) { return test::writePng(images, name); }

    QTemporaryDir home;
    QTemporaryDir images;
    FakeSupportServer server;
    std::map<QString, QString> environment; ///< a null value unsets
};

TEST_F(FeedbackCommandTest, SubmitsWithScreenshots) {
    const CommandRun run =
        feedback({u"--email"_s, u"listener@example.com"_s, u"--message"_s,
                  u"It skips \"sometimes\".\nAlways after 3:00."_s, u"--screenshot"_s,
                  png(u"a.png"_s), u"--screenshot"_s, png(u"b.png"_s)});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, u"Feedback Submitted\nWe will look into it and respond to your email: "
                       u"listener@example.com\n"_s);

    // The identifiers in attachment order, whichever upload was answered first.
    QMap<int, QString> uidByIndex;
    const auto uploads = server.requests("/email_brightfold/api/file_upload");
    ASSERT_EQ(uploads.size(), 2u);
    // The fake server numbers uids by arrival, so the i-th recorded upload got uid-(i+1). Its
    // uploadedImageIndex says which screenshot it carried: if b.png (index 1) arrived first, it
    // got uid-1.
    for (size_t i = 0; i < uploads.size(); ++i) {
        const int index = QJsonDocument::fromJson(uploads[i].body)
                              .object()
                              .value(u"uploadedImageIndex"_s)
                              .toInt();
        uidByIndex[index] = u"uid-"_s + QString::number(i + 1);
    }
    const auto reports = server.requests("/email_brightfold/api/send_email");
    ASSERT_EQ(reports.size(), 1u);
    const QJsonObject report = QJsonDocument::fromJson(reports.front().body).object();
    // images must list the uids by attachment index, 0 then 1, not by arrival.
    EXPECT_EQ(report.value(u"images"_s).toArray(),
              (QJsonArray{uidByIndex.value(0), uidByIndex.value(1)}));
    EXPECT_EQ(report.value(u"SenderComplainText"_s).toString(),
              u"It skips \"sometimes\".\nAlways after 3:00."_s);
    EXPECT_TRUE(report.value(u"SystemInfo"_s)
                    .toObject()
                    .value(u"connectionType"_s)
                    .toString()
                    .startsWith(u"Connection Type: "_s));
    // Checked on the raw body because order matters: SystemInfo must open with appName.
    EXPECT_TRUE(
        reports.front().body.contains("\"SystemInfo\":{\"appName\":\"App Name: Tonewell\""));
    // The version line names the commit the program was built from.
    const QString version =
        report.value(u"SystemInfo"_s).toObject().value(u"appVersion"_s).toString();
    // The part in parentheses must be at least seven lowercase hex digits.
    EXPECT_TRUE(QRegularExpression(u"^App Version: v"_s + QStringLiteral(TONEWELL_VERSION) +
                                   u" \\([0-9a-f]{7,}\\)$"_s)
                    .match(version)
                    .hasMatch())
        << version.toStdString();

    // Every log line was on: the secret is in none of them, nor in any file the run left.
    const QByteArray token = (test::supportUser + u':' + test::supportPassword).toUtf8().toBase64();
    EXPECT_TRUE(run.err.contains(u"response code : 200"_s));
    EXPECT_FALSE(run.err.contains(test::supportPassword));
    EXPECT_FALSE(run.err.contains(QString::fromLatin1(token)));
    EXPECT_FALSE(run.out.contains(test::supportPassword));
    // Scans every file under the child's home, hidden ones included, for either form of the
    // secret.
    EXPECT_EQ(test::filesContaining(home.path(), test::supportPassword.toUtf8()), QStringList());
    EXPECT_EQ(test::filesContaining(home.path(), token), QStringList());
}

// The system information counts the music library's songs as its index has them.
TEST_F(FeedbackCommandTest, SystemInformationCountsTheLibrary) {
    QTemporaryDir music;
    test::writeWav(music.filePath(u"one.wav"_s), {44100, 2}, test::sine({44100, 2}, 0.5, 440, 0.2));
    environment[u"TONEWELL_MUSIC_LIBRARY"_s] = music.path();
    const QStringList args{u"--email"_s, u"listener@example.com"_s, u"--message"_s, u"Hi."_s};

    // First run before any scan: the index is empty, so the count reads "Total Songs: 0".
    ASSERT_EQ(feedback(args).status, 0);
    QProcess scan;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TONEWELL_HOME"_s, home.path());
    env.insert(u"TONEWELL_MUSIC_LIBRARY"_s, music.path());
    scan.setProcessEnvironment(env);
    // A separate library scan with the same home and music folder builds the index the second run
    // reads.
    scan.start(QStringLiteral(TONEWELL_BINARY_DIR "/src/app/tonewell"), {u"library"_s, u"scan"_s});
    ASSERT_TRUE(scan.waitForFinished(30000));
    ASSERT_EQ(scan.exitCode(), 0) << scan.readAllStandardError().toStdString();
    ASSERT_EQ(feedback(args).status, 0);

    const auto reports = server.requests("/email_brightfold/api/send_email");
    ASSERT_EQ(reports.size(), 2u);
    const auto info = [&](size_t i) {
        return QJsonDocument::fromJson(reports[i].body).object().value(u"SystemInfo"_s).toObject();
    };
    EXPECT_EQ(info(0).value(u"appleMusicTotalSong"_s).toString(), u"Total Songs: 0"_s);
    // One song uses the singular "Total Song: 1".
    EXPECT_EQ(info(1).value(u"appleMusicTotalSong"_s).toString(), u"Total Song: 1"_s);
    EXPECT_EQ(info(1).value(u"mediaAccessStatus"_s).toString(),
              u"Media & Apple Music Access: Enabled"_s);
    EXPECT_EQ(info(1).value(u"playerCurrentSource"_s).toString(),
              u"Connected Source: Apple Music"_s);
}

TEST_F(FeedbackCommandTest, BadInputIsRefusedBeforeAnythingIsSent) {
    QFile text(images.filePath(u"notes.txt"_s));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture\n");
    text.close();
    const QString shot = png(u"s.png"_s);
    struct Case {
        QStringList args;
        QString message;
    };
    const Case cases[] = {
        {{u"--email"_s, u"listener@example"_s, u"--message"_s, u"x"_s},
         u"Please enter a valid email address."_s},
        {{u"--email"_s, u""_s, u"--message"_s, u"x"_s}, u"Email address is required."_s},
        {{u"--message"_s, u"x"_s}, u"Email address is required."_s},
        {{u"--email"_s, u"a@example.com"_s, u"--message"_s, u" \n\t"_s},
         u"Please tell us about the problem in as much detail as possible."_s},
        {{u"--email"_s, u"a@example.com"_s, u"--message"_s,
          u"Please tell us about the problem in as much detail as possible."_s},
         u"Please tell us about the problem in as much detail as possible."_s},
        {{u"--email"_s, u"a@example.com"_s, u"--message"_s, u"x"_s, u"--screenshot"_s,
          text.fileName()},
         text.fileName() + u" is not an image"_s},
        {{u"--email"_s, u"a@example.com"_s, u"--message"_s, u"x"_s, u"--screenshot"_s, shot,
          u"--screenshot"_s, shot, u"--screenshot"_s, shot, u"--screenshot"_s, shot,
          u"--screenshot"_s, shot},
         u"at most 4 screenshots can be attached"_s},
        {{u"--email"_s, u"a@example.com"_s, u"--colour"_s, u"x"_s}, u"unknown argument"_s},
    };
    for (const Case& c : cases) {
        const CommandRun run = feedback(c.args);
        EXPECT_EQ(run.status, 2) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
    }
    // Refusal happens before any network use, across every case.
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(FeedbackCommandTest, NotSubmitted) {
    const QStringList args{u"--email"_s, u"listener@example.com"_s, u"--message"_s, u"No sound."_s};
    const QString panel =
        u"Feedback Not Submitted\nUnable to send feedback. Please try again later.\n"_s;

    // Every request gets 500, so the report is tried once and the failure text is printed with
    // exit 1.
    server.setRule([](const auto&) { return Reply(500); });
    CommandRun run = feedback(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, panel);
    EXPECT_TRUE(run.err.contains(u"response code : 500"_s));
    EXPECT_EQ(server.requests().size(), 1u);

    // Without the password nothing goes out, and the missing variable is named.
    environment[u"TONEWELL_SUPPORT_PASSWORD"_s] = QString();
    run = feedback(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, panel);
    EXPECT_TRUE(run.err.contains(u"TONEWELL_SUPPORT_PASSWORD is not set"_s))
        << run.err.toStdString();
    // Still 1 from the first run: the run without a password opened no connection.
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(FeedbackCommandTest, FailedUploadIsWarnedAndLeftOut) {
    server.setRule([](const test::ReceivedRequest& request) {
        // Uploads fail with 503 while the report itself succeeds, so the run still exits 0.
        return request.path == "/email_brightfold/api/file_upload" ? Reply(503) : Reply(200);
    });
    const QString shot = png(u"s.png"_s);
    const CommandRun run = feedback({u"--email"_s, u"listener@example.com"_s, u"--message"_s,
                                     u"Crash on start."_s, u"--screenshot"_s, shot});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.err.contains(u"warning: "_s + shot + u" is left out"_s))
        << run.err.toStdString();
    const auto reports = server.requests("/email_brightfold/api/send_email");
    ASSERT_EQ(reports.size(), 1u);
    // With no uid left, the images key is absent altogether rather than an empty array.
    EXPECT_FALSE(QJsonDocument::fromJson(reports.front().body).object().contains(u"images"_s));
}

TEST_F(FeedbackCommandTest, Offline) {
    if (!canMakeNetworkNamespace())
        GTEST_SKIP() << "cannot make a network namespace here";
    const CommandRun run = feedback({u"--email"_s, u"listener@example.com"_s, u"--message"_s,
                                     u"Radio stops."_s, u"--screenshot"_s, png(u"s.png"_s)},
                                    true);
    // Both the upload and the report are refused before connecting, so nothing is printed to
    // stdout and the server sees no connection.
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(u"Internet connection is nedded to upload photo."_s));
    EXPECT_TRUE(run.err.contains(u"Internet connection is needed to send feedback."_s));
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_EQ(server.connections(), 0);
}

} // namespace
} // namespace tonewell
