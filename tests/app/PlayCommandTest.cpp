/*
 * Runs the built tonewell program as a child process and checks its play command and a few others
 * from the outside: exit codes, the tab-separated status line, one-line error replies and option
 * parsing after a double dash. Each test gets a fresh temporary directory, and its home subfolder
 * is passed to the program as its home. The fixture writes stereo sine-tone WAV files into that
 * directory for the program to play. Most tests send a script of commands on standard input
 * through runTonewell; the first drives a QProcess itself so it can watch the player while it is
 * still running.
 */
#include "support/CliProcess.h"
#include "support/TestAudio.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

using test::CliRun;

class PlayCommandTest : public testing::Test {
protected:
    // If the temporary directory could not be made, every path built from dir would be
    // meaningless, so the test stops here.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The tests never create this folder themselves.
    QString home() const { return dir.filePath(QStringLiteral("home")); }

    CliRun run(const QStringList& args, const QByteArray& input = {}) {
        // dir's path is passed along so that relative names in the tests, such as first.wav,
        // folder/ and -out.wav, refer to files inside dir.
        return test::runTonewell(home(), args, input, dir.path());
    }

    QString tone(const QString& name, double seconds) {
        const QString path = dir.filePath(name);
        // Writes a 440 tone at level 0.25 in the {44100, 2} format, lasting the given number of
        // seconds, and returns the full path so callers can pass it as a play argument.
        test::writeWav(path, {44100, 2}, test::sine({44100, 2}, seconds, 440, 0.25));
        return path;
    }

    QTemporaryDir dir;
};

TEST_F(PlayCommandTest, PlayExitsWhenItsListEndsBeforeItsInput) {
    QProcess play;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TONEWELL_HOME"), home());
    // The null output lets playback run without any sound device.
    env.insert(QStringLiteral("TONEWELL_AUDIO_OUTPUT"), QStringLiteral("null"));
    play.setProcessEnvironment(env);
    play.start(QStringLiteral(TONEWELL_BINARY_DIR "/src/app/tonewell"),
               {QStringLiteral("play"), tone(QStringLiteral("short.wav"), 1.0)});
    ASSERT_TRUE(play.waitForStarted(5000));

    // The list has ended once the player waits paused at its first track again.
    const QByteArray out = test::askStatusUntil(play, "paused\t", 10000);
    ASSERT_TRUE(out.contains("paused\t"))
        << out.toStdString() << play.readAllStandardError().toStdString();
    // The process is still running after its one-second list is over, so reaching the end of the
    // list alone does not end play.
    ASSERT_EQ(play.state(), QProcess::Running);

    // Closing stdin gives the player end of input, the second condition it needs before it exits.
    play.closeWriteChannel();
    const bool finished = play.waitForFinished(10000);
    // Kills the child so that a hung player does not outlive the test.
    if (!finished)
        play.kill();
    ASSERT_TRUE(finished) << "play went on after its list and its input had both ended";
    EXPECT_EQ(play.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(play.exitCode(), 0) << play.readAllStandardError().toStdString();
}

TEST_F(PlayCommandTest, InputEndingWhilePausedEndsPlay) {
    // At 120 seconds the song cannot end within the run, so an exit with status 0 can only come
    // from the input ending after the pause.
    const QString song = tone(QStringLiteral("long.wav"), 120.0);
    const CliRun paused = run({QStringLiteral("play"), song}, "pause\n");
    EXPECT_EQ(paused.status, 0) << paused.err.toStdString();
    EXPECT_TRUE(paused.out.startsWith(QStringLiteral("paused"))) << paused.out.toStdString();
}

TEST_F(PlayCommandTest, TheChannelSaysWhatItCannotDoOnOneLineEach) {
    tone(QStringLiteral("first.wav"), 20.0);
    // A title with a tab, a backslash and a newline in it.
    const QString odd = QStringLiteral("a\tb\\c\nd.wav");
    tone(odd, 20.0);
    // --start 2 begins at the second file, the odd name, which is why the status and the queue
    // show it as now playing and first.wav as next.
    const CliRun r = run({QStringLiteral("play"), QStringLiteral("--start"), QStringLiteral("2"),
                          QStringLiteral("first.wav"), odd},
                         "status\n"
                         "queue-tap playing-next 99\n"
                         "queue-tap recently-played 0\n"
                         "queue-remove 99\n"
                         "queue-remove 2 99\n"
                         "eq band 99 3\n"
                         "queue\n"
                         "quit\n");
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    // 11 lines: the status line, five error lines, four queue lines and one last line whose text
    // is not checked.
    ASSERT_EQ(lines.size(), 11) << r.out.toStdString();
    const QStringList status = lines[0].split(u'\t');
    ASSERT_EQ(status.size(), 4) << lines[0].toStdString();
    EXPECT_EQ(status[3], QStringLiteral("a\\tb\\\\c\\nd.wav"));
    EXPECT_EQ(lines.mid(1, 5),
              (QStringList{QStringLiteral("error: playing-next has no row 99 (only row 0)"),
                           QStringLiteral("error: recently-played is empty"),
                           QStringLiteral("error: the queue has no position 99 (positions 1 to 2)"),
                           QStringLiteral("error: the queue has no position 99 (positions 1 to 2)"),
                           QStringLiteral("error: no band 99: the bands are 0 to 6")}));
    // The refused removal removed nothing.
    EXPECT_EQ(lines.mid(6, 4),
              (QStringList{QStringLiteral("Now Playing"), QStringLiteral("  a\\tb\\\\c\\nd.wav"),
                           QStringLiteral("Playing Next"), QStringLiteral("  first.wav")}));
}

TEST_F(PlayCommandTest, AFileThatCannotBePlayedIsNamedOnceWithTheReason) {
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    QFile text(dir.filePath(QStringLiteral("notes.mp3")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // 50 copies of an 18-byte line, 900 bytes of text with an audio extension.
    text.write(QByteArray("this is not audio\n").repeated(50));
    text.close();
    const struct {
        QString argument;
        QString message;
    } cases[] = {
        {QStringLiteral("notes.mp3"), QStringLiteral("tonewell: cannot play 'notes.mp3': ")},
        {QStringLiteral("folder/"), QStringLiteral("tonewell: cannot play 'folder': ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        const CliRun r = run({QStringLiteral("play"), c.argument});
        EXPECT_EQ(r.status, 1);
        // The failure is reported exactly once, not once per attempt to open the file.
        EXPECT_EQ(r.err.count(QStringLiteral("cannot play")), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
    EXPECT_TRUE(run({QStringLiteral("play"), QStringLiteral("folder/")})
                    .message()
                    .endsWith(QStringLiteral("is a folder, not a file")));
}

TEST_F(PlayCommandTest, DoubleDashEndsTheOptionsOfEveryCommand) {
    // Without "--" these names would be read as an option and as a short flag.
    tone(QStringLiteral("--help"), 1.0);
    tone(QStringLiteral("-in.wav"), 0.5);
    const CliRun played = run(
        {QStringLiteral("play"), QStringLiteral("--"), QStringLiteral("--help")}, "status\nquit\n");
    EXPECT_EQ(played.status, 0) << played.err.toStdString();
    // The last tab field of the status line is the file literally named --help.
    EXPECT_TRUE(played.out.startsWith(QStringLiteral("playing\t")) &&
                played.out.contains(QStringLiteral("\t--help\n")))
        << played.out.toStdString();

    const CliRun rendered =
        run({QStringLiteral("render"), QStringLiteral("--no-effects"), QStringLiteral("--"),
             QStringLiteral("--help"), QStringLiteral("-out.wav")});
    EXPECT_EQ(rendered.status, 0) << rendered.err.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("-out.wav"))));

    // Commands without options take "--" out and read what follows as it is.
    const CliRun imported = run({QStringLiteral("files"), QStringLiteral("import"),
                                 QStringLiteral("--"), QStringLiteral("-in.wav")});
    EXPECT_EQ(imported.status, 0) << imported.err.toStdString();
    // The imported copy lands in the music folder under the program's home.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("home/data/Documents/Music/-in.wav"))));
    const CliRun created = run({QStringLiteral("playlist"), QStringLiteral("create"),
                                QStringLiteral("--"), QStringLiteral("-h")});
    EXPECT_EQ(created.status, 0) << created.err.toStdString();
    EXPECT_TRUE(run({QStringLiteral("playlist"), QStringLiteral("list")})
                    .out.contains(QStringLiteral("-h")));
}

} // namespace
} // namespace tonewell
