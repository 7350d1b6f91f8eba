/*
 * Runs the `tonewell trim` command-line program end to end and checks its exit status, its output
 * text and what it left on disk. Each test gets a fresh temporary folder holding a 20-second, 44.1
 * kHz stereo sine WAV, and the program's output is expected under home/data/Documents/Music.
 * TrimCommandTest builds these paths and runs the command through a helper. TrimCommandProcessTest
 * instead starts the binary through /bin/sh, so a shell prefix can change its limits or the test
 * can signal the live process. expectNothingWritten is the shared check that a failed or cancelled
 * run left no clip and no hidden temporary file.
 */
#include "support/CliProcess.h"
#include "support/TestAudio.h"
#include "trim/TrimFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <csignal>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace tonewell {
namespace {

using test::CliRun;

class TrimCommandTest : public testing::Test {
protected:
    void SetUp() override {
        // The test stops here if the temporary folder could not be made. The 20 s of audio is the
        // bound the other cases are measured against; for example, --to 25 runs past the end.
        ASSERT_TRUE(m_dir.isValid());
        constexpr AudioFormat format{44100, 2};
        test::writeWav(file(QStringLiteral("song.wav")), format, test::sine(format, 20, 440, 0.5));
    }

    QString file(const QString& name) const { return m_dir.filePath(name); }
    QString home() const { return file(QStringLiteral("home")); }
    // The tests expect the program to save its clips under this folder inside home(), so every
    // check on "Music" depends on this path.
    QString documents() const { return home() + QStringLiteral("/data/Documents"); }
    QString music() const { return documents() + QStringLiteral("/Music"); }

    // Each call puts the "trim" subcommand first, so callers pass only the input file and options.
    CliRun trim(const QStringList& args) {
        return test::runTonewell(home(), QStringList{QStringLiteral("trim")} + args);
    }

    /// Nothing was written: "Music" holds nothing and no temporary file is left beside it.
    void expectNothingWritten() {
        // The entries are listed with hidden files included, so a leftover dot-file also fails the
        // check, and the listing is joined into the failure message.
        EXPECT_TRUE(test::TrimFolders::entries(music()).isEmpty())
            << test::TrimFolders::entries(music()).join(u' ').toStdString();
        // In the documents folder only dot-prefixed names count as leftovers, because "Music"
        // itself is expected to be there.
        for (const QString& entry : test::TrimFolders::entries(documents()))
            EXPECT_FALSE(entry.startsWith(u'.')) << entry.toStdString();
    }

    QTemporaryDir m_dir;
};

// The clip is saved under the input's file name unless named; the last line is the file's
// name, and a fade the clip is too short for is said and left out.
TEST_F(TrimCommandTest, SavesTheClipAndSaysSo) {
    // The expected sample count pins the clip at exactly 8 s (8 × 44100 × 2 = 705,600 samples),
    // not the 8.4 s between the given times. The 4.5 s fade-in exceeds half that clip and must be
    // reported, while the 1 s fade-out fits and must not be mentioned.
    CliRun run =
        trim({file(QStringLiteral("song.wav")), QStringLiteral("--from"), QStringLiteral("2.5"),
              QStringLiteral("--to"), QStringLiteral("10.9"), QStringLiteral("--fade-in"),
              QStringLiteral("4.5"), QStringLiteral("--fade-out"), QStringLiteral("1")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.trimmed().split(u'\n'),
              (QStringList{QStringLiteral("Saved to Downloads"), QStringLiteral("song.wav.m4a")}));
    EXPECT_TRUE(run.err.contains(u"fade-in of 4.5 s is longer than half the clip"))
        << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(u"fade-out"));
    AudioFormat format;
    const std::vector<float> clip =
        test::readAll(music() + QStringLiteral("/song.wav.m4a"), &format);
    EXPECT_EQ(clip.size(), std::size_t(8 * 44100 * 2));

    // `run` is reused here. The name " Ring " is expected to come back as "Ring.m4a", trimmed and
    // with the extension added.
    run = trim({file(QStringLiteral("song.wav")), QStringLiteral("--from"), QStringLiteral("0"),
                QStringLiteral("--to"), QStringLiteral("5"), QStringLiteral("--name"),
                QStringLiteral(" Ring ")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.trimmed().split(u'\n').last(), u"Ring.m4a");
}

// Bad input is a usage error and writes nothing.
TEST_F(TrimCommandTest, BadInputIsAUsageError) {
    const QString in = file(QStringLiteral("song.wav"));
    // Each argument list must be refused. They cover equal times, a negative start, non-numeric
    // and NaN starts, a missing --to, an end past 20 s, a 3.5 s span, an oversized fade-in, a
    // negative fade-out, path-like names and a 252-character name.
    const QStringList cases[] = {
        {in, QStringLiteral("--from"), QStringLiteral("5"), QStringLiteral("--to"),
         QStringLiteral("5")},
        {in, QStringLiteral("--from"), QStringLiteral("-1"), QStringLiteral("--to"),
         QStringLiteral("5")},
        {in, QStringLiteral("--from"), QStringLiteral("one"), QStringLiteral("--to"),
         QStringLiteral("5")},
        {in, QStringLiteral("--from"), QStringLiteral("nan"), QStringLiteral("--to"),
         QStringLiteral("5")},
        {in, QStringLiteral("--from"), QStringLiteral("0")},
        {in, QStringLiteral("--from"), QStringLiteral("10"), QStringLiteral("--to"),
         QStringLiteral("25")},
        {in, QStringLiteral("--from"), QStringLiteral("1"), QStringLiteral("--to"),
         QStringLiteral("4.5")},
        {in, QStringLiteral("--from"), QStringLiteral("0"), QStringLiteral("--to"),
         QStringLiteral("8"), QStringLiteral("--fade-in"), QStringLiteral("5.5")},
        {in, QStringLiteral("--from"), QStringLiteral("0"), QStringLiteral("--to"),
         QStringLiteral("8"), QStringLiteral("--fade-out"), QStringLiteral("-1")},
        {in, QStringLiteral("--from"), QStringLiteral("0"), QStringLiteral("--to"),
         QStringLiteral("8"), QStringLiteral("--name"), QStringLiteral("../up")},
        {in, QStringLiteral("--from"), QStringLiteral("0"), QStringLiteral("--to"),
         QStringLiteral("8"), QStringLiteral("--name"), QStringLiteral("..")},
        {in, QStringLiteral("--from"), QStringLiteral("0"), QStringLiteral("--to"),
         QStringLiteral("8"), QStringLiteral("--name"), QString(252, u'n')},
    };
    for (const QStringList& args : cases) {
        const CliRun run = trim(args);
        // Exit status 2 marks a usage error. The arguments are cut to 80 characters so the
        // long-name case does not flood the output.
        EXPECT_EQ(run.status, 2) << args.join(u' ').left(80).toStdString() << '\n'
                                 << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(u"usage: tonewell trim")) << run.err.toStdString();
    }
    // This runs once after all the cases, so a file written by any one of them fails the test.
    expectNothingWritten();
}

// A file that holds no audio gets the log line and a message naming the cause.
TEST_F(TrimCommandTest, UnreadableInputFails) {
    // There are three inputs with no readable audio: a missing file, 2000 bytes of 'x' named .mp3,
    // and a zero-byte .flac file.
    QFile text(file(QStringLiteral("text.mp3")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(2000, 'x'));
    text.close();
    QFile empty(file(QStringLiteral("empty.flac")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    for (const QString& name : {QStringLiteral("missing.wav"), QStringLiteral("text.mp3"),
                                QStringLiteral("empty.flac")}) {
        const CliRun run = trim({file(name), QStringLiteral("--from"), QStringLiteral("0"),
                                 QStringLiteral("--to"), QStringLiteral("5")});
        EXPECT_EQ(run.status, 1) << name.toStdString();
        // Both the logged line and the final message are required, and the message must name the
        // input's full path.
        EXPECT_TRUE(run.err.contains(u"cannot create AVAssetExportSession for asset "))
            << run.err.toStdString();
        EXPECT_TRUE(
            run.message().startsWith(QStringLiteral("tonewell trim: cannot read '") + file(name)))
            << run.err.toStdString();
    }
    expectNothingWritten();
}

class TrimCommandProcessTest : public TrimCommandTest {
protected:
    /// Starts `tonewell trim` through the shell, `prefix` run before it.
    void start(QProcess& process, const QString& prefix, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TONEWELL_HOME"), home());
        env.insert(QStringLiteral("TONEWELL_AUDIO_OUTPUT"), QStringLiteral("null"));
        process.setProcessEnvironment(env);
        // The prefix runs first. Then exec replaces the shell with the binary passed as $0,
        // forwarding the remaining arguments as "$@". Because of this, processId() becomes
        // tonewell's own id, and the SIGINT sent later reaches the program rather than the shell.
        const QStringList shell{QStringLiteral("-c"),
                                prefix + QStringLiteral("; exec \"$0\" trim \"$@\""),
                                QStringLiteral(TONEWELL_BINARY_DIR "/src/app/tonewell")};
        process.start(QStringLiteral("/bin/sh"), shell + args);
        ASSERT_TRUE(process.waitForStarted(5000));
    }
};

// A disk that fills up (a file size limit) fails the export: the trim alert, exit 1, nothing
// in "Music" and no temporary file.
TEST_F(TrimCommandProcessTest, AFullDiskLeavesNothing) {
    QProcess process;
    // `trap '' XFSZ` ignores the file-size signal, so going over `ulimit -f 64` (a size in blocks)
    // makes writes fail instead of killing the process. Exporting the whole 20 s is enough to
    // reach that limit.
    start(process, QStringLiteral("trap '' XFSZ; ulimit -f 64"),
          {file(QStringLiteral("song.wav")), QStringLiteral("--from"), QStringLiteral("0"),
           QStringLiteral("--to"), QStringLiteral("20")});
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(u"Failed to export. Try with another One.")) << err.toStdString();
    expectNothingWritten();
}

// Ctrl-C while the clip is written cancels it: exit 130, nothing left.
TEST_F(TrimCommandProcessTest, InterruptCancels) {
    const QString longSong = file(QStringLiteral("long.flac"));
    // sox writes 300 s of pink noise so the export runs long enough to be interrupted partway
    // through.
    ASSERT_TRUE(test::runTool(
        QStringLiteral("sox"),
        {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
         QStringLiteral("2"), longSong, QStringLiteral("synth"), QStringLiteral("300"),
         QStringLiteral("pinknoise"), QStringLiteral("vol"), QStringLiteral("0.3")}));
    QProcess process;
    start(process, QStringLiteral(":"),
          {longSong, QStringLiteral("--from"), QStringLiteral("0"), QStringLiteral("--to"),
           QStringLiteral("299")});
    // The clip is being written once its temporary file is there.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The wait ends when a dot-prefixed temporary entry appears or the process has
            // stopped. The second condition avoids waiting the full 30 s after an early exit,
            // which the next assertion then reports.
            const QStringList entries = test::TrimFolders::entries(documents());
            return std::any_of(entries.begin(), entries.end(),
                               [](const QString& e) { return e.startsWith(u'.'); }) ||
                   process.state() == QProcess::NotRunning;
        },
        30000));
    ASSERT_EQ(process.state(), QProcess::Running);
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(30000));
    // A normal exit with code 130 means the program caught SIGINT and exited by itself; a process
    // killed by the signal would report a crash exit instead.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130) << process.readAllStandardError().toStdString();
    expectNothingWritten();
}

} // namespace
} // namespace tonewell
