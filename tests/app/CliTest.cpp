/*
 * End-to-end tests that run the tonewell binary as a child process and check its exit status, its
 * standard output and error, and the files it leaves. Each test gets a fresh temporary folder
 * whose "home" holds the store, so tests share no settings. Because every run is a new process, a
 * value seen in a later run shows what was stored. They cover the window's start without a display
 * and its signal-driven shutdown, play's input commands and queue, importing and deleting files,
 * rendering through special files, names that are not UTF-8, stale temporary files, and the effect
 * panels. Status 0 is success, 1 a refusal or failure, and 2 a usage error.
 */
#include "platform/audio/file/AudioFile.h"
#include "support/CliProcess.h"
#include "support/TestAudio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace tonewell {
namespace {

using test::CliRun;

// Both run() and shell() point at dir/home, so the two ways of running a test see the same store.
class CliTest : public testing::Test {
protected:
    // An ASSERT in SetUp stops the test before any run when the temporary folder could not be
    // made.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    CliRun run(const QStringList& args, const QByteArray& input = {}) {
        return test::runTonewell(dir.filePath(QStringLiteral("home")), args, input);
    }

    // Writes a stereo 44.1 kHz, 440 Hz sine; 30 seconds gives the 00:30 length the play tests
    // expect.
    QString tone(const QString& name, double seconds, double amplitude = 0.5) {
        const QString path = dir.filePath(name);
        test::writeWav(path, {44100, 2}, test::sine({44100, 2}, seconds, 440, amplitude));
        return path;
    }

    /// Runs `script` with sh in the test folder, tonewell as "$TONEWELL": for file names that
    /// are not UTF-8 (spelled with printf) and for pipes.
    CliRun shell(const QString& script) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TONEWELL_HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("TONEWELL_AUDIO_OUTPUT"), QStringLiteral("null"));
        env.insert(QStringLiteral("TONEWELL"),
                   QStringLiteral(TONEWELL_BINARY_DIR "/src/app/tonewell"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        // With -e the script stops at its first failing command, so the returned status also
        // covers every step before the last. The wait is capped at 60 seconds.
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-ec"), script});
        EXPECT_TRUE(process.waitForFinished(60000)) << script.toStdString();
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    /// The path of `name` (bytes) in the test folder, for names QString cannot hold.
    std::filesystem::path raw(const std::string& name) const {
        // Built from bytes, so names such as Latin-1 ones reach the file system unchanged.
        return std::filesystem::path(dir.path().toStdString()) / name;
    }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        // Parent folders are made first, so names like "other/song.wav" work.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir dir;
};

TEST_F(CliTest, WithoutADisplayTheWindowSaysSoAndPointsAtTheCommands) {
    // Covers both the bare command and "gui". env -u clears all three variables main checks, so
    // each must fail with 1 and point at tonewell --help.
    for (const QString& args : {QString(), QStringLiteral(" gui")}) {
        const CliRun run = shell(
            QStringLiteral("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \"$TONEWELL\"") +
            args);
        EXPECT_EQ(run.status, 1) << args.toStdString();
        EXPECT_TRUE(run.message().contains(u"tonewell --help")) << run.err.toStdString();
    }
}

TEST_F(CliTest, TheWindowPlaysTheFilesItIsGivenAndEndsCleanlyWhenTheSessionAsksIt) {
    const QString song = tone(QStringLiteral("song.wav"), 30.0);
    QProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TONEWELL_HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("TONEWELL_AUDIO_OUTPUT"), QStringLiteral("null"));
    // The offscreen platform and the software Quick backend let a window be built without a
    // display. The logging rule turns on tonewell.window's info messages, so "first frame shown"
    // reaches standard error.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tonewell.window.info=true"));
    window.setProcessEnvironment(env);
    // waitForReadyRead now waits on standard error, where the marker is logged.
    window.setReadChannel(QProcess::StandardError);
    window.start(QStringLiteral(TONEWELL_BINARY_DIR "/src/app/tonewell"),
                 {QStringLiteral("gui"), song});
    ASSERT_TRUE(window.waitForStarted());
    QByteArray err;
    // Error output is gathered until the marker appears or 30 seconds pass with nothing new.
    while (!err.contains("first frame shown") && window.waitForReadyRead(30000))
        err += window.readAllStandardError();
    ASSERT_TRUE(err.contains("first frame shown")) << err.toStdString();
    // Logging out sends SIGTERM: the window quits through its event loop, not by the signal.
    ::kill(static_cast<pid_t>(window.processId()), SIGTERM);
    ASSERT_TRUE(window.waitForFinished(30000));
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.exitCode(), 0) << window.readAllStandardError().toStdString();
    // It played: the song is the most recent one.
    const CliRun recent = run({QStringLiteral("recent")});
    EXPECT_TRUE(recent.out.contains(u"song.wav")) << recent.out.toStdString();
}

TEST_F(CliTest, PlayAnswersCommandsOnItsInput) {
    const QString path = tone(QStringLiteral("song.wav"), 30.0);
    // Nine commands give nine output lines. The errors from "bogus" and the bare "seek" do not end
    // the session, and quit answers "bye".
    const CliRun r = run({QStringLiteral("play"), path},
                         "status\npause\nseek 12.5\nstatus\nresume\nstatus\nbogus\nseek\nquit\n");
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 9) << r.out.toStdString();
    // Timing-free where it can be: the first line only shows that it has just started.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^playing\t00:0[0-2]\t00:(30|29|28)\tsong\\.wav$"))
            .match(lines[0])
            .hasMatch())
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("paused"));
    // A seek answers with the status. 12.5 seconds into the 30-second song shows 00:12 played and
    // 00:17 left, with the half second dropped on both sides.
    EXPECT_EQ(lines[2], QStringLiteral("paused\t00:12\t00:17\tsong.wav"));
    EXPECT_EQ(lines[3], lines[2]);
    EXPECT_EQ(lines[4], QStringLiteral("playing"));
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("playing\t00:1"))) << lines[5].toStdString();
    EXPECT_TRUE(lines[6].startsWith(QStringLiteral("error: unknown command")));
    EXPECT_TRUE(lines[7].startsWith(QStringLiteral("error: usage: seek")));
    EXPECT_EQ(lines[8], QStringLiteral("bye"));
}

TEST_F(CliTest, PlayHandsTheListToTheQueue) {
    const QStringList files{tone(QStringLiteral("a.wav"), 20.0),
                            tone(QStringLiteral("b.wav"), 20.0),
                            tone(QStringLiteral("c.wav"), 20.0)};
    const CliRun r = run(
        QStringList{QStringLiteral("play"), QStringLiteral("--start"), QStringLiteral("2")} + files,
        "queue\nnext\nqueue\nprevious\nrepeat\nrepeat\nquit\n");
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    const QStringList expected{// Started at b: the list rotates to b, c, a.
                               QStringLiteral("Now Playing"), QStringLiteral("  b.wav"),
                               QStringLiteral("Playing Next"), QStringLiteral("  c.wav"),
                               QStringLiteral("  a.wav")};
    // Sixteen lines: the first queue takes five, next one, the second queue six, then previous,
    // the two repeats and "bye". mid(6, 7) compares lines[12] with itself, so that line is checked
    // only by the endsWith below.
    ASSERT_EQ(lines.size(), 16) << r.out.toStdString();
    EXPECT_EQ(lines.mid(0, 5), expected);
    EXPECT_TRUE(lines[5].endsWith(QStringLiteral("\tc.wav"))) << lines[5].toStdString();
    EXPECT_EQ(
        lines.mid(6, 7),
        (QStringList{QStringLiteral("Now Playing"), QStringLiteral("  c.wav"),
                     QStringLiteral("Playing Next"), QStringLiteral("  a.wav"),
                     QStringLiteral("Recently Played"), QStringLiteral("  b.wav"), lines[12]}));
    EXPECT_TRUE(lines[12].endsWith(QStringLiteral("\tb.wav"))) << "previous goes back to b";
    EXPECT_EQ(lines[13], QStringLiteral("repeat all"));
    EXPECT_EQ(lines[14], QStringLiteral("repeat one"));
    // The repeat mode is a setting: it is still there on the next run.
    const CliRun again = run({QStringLiteral("defaults"), QStringLiteral("get"),
                              QStringLiteral("mediaControlRepeateModeKey")});
    // Two presses take the mode from off to "repeat all" to "repeat one", and the next process
    // reads 2 under the key exactly as it is spelled.
    EXPECT_EQ(again.out.trimmed(), QStringLiteral("2"));
}

TEST_F(CliTest, FilesImportNeverOverwritesAndNamesStayInTheMusicFolder) {
    const QString song = tone(QStringLiteral("song.wav"), 1.0);
    EXPECT_EQ(run({QStringLiteral("files"), QStringLiteral("import"), song}).status, 0);
    const QString music = dir.filePath(QStringLiteral("home/data/Documents/Music/song.wav"));
    const qint64 size = QFileInfo(music).size();
    writeFile(QStringLiteral("other/song.wav"), QByteArray("not the same"));
    // A second import with the same name but other bytes is refused with 1, and the first file
    // keeps its size.
    EXPECT_EQ(run({QStringLiteral("files"), QStringLiteral("import"),
                   dir.filePath(QStringLiteral("other/song.wav"))})
                  .status,
              1);
    EXPECT_EQ(QFileInfo(music).size(), size) << "the existing file was overwritten";
    const CliRun listed = run({QStringLiteral("files"), QStringLiteral("list")});
    EXPECT_EQ(listed.out, QStringLiteral("song.wav\t 0: 1\t0.34mb\n"));
    // Names that climb out of the music folder, absolute paths and ".." itself are refused with 1,
    // and the source outside the folder stays.
    for (const QString& name :
         {QStringLiteral("../song.wav"), QStringLiteral("/etc/passwd"), QStringLiteral("..")})
        EXPECT_EQ(run({QStringLiteral("files"), QStringLiteral("delete"), name}).status, 1)
            << name.toStdString();
    EXPECT_TRUE(QFile::exists(song));
    EXPECT_EQ(
        run({QStringLiteral("files"), QStringLiteral("delete"), QStringLiteral("song.wav")}).status,
        0);
    EXPECT_FALSE(QFile::exists(music));
}

TEST_F(CliTest, PlayRunsToTheEndOfTheFileWhenInputEnds) {
    // No input is given, so play runs until the one-second file ends and must still exit 0.
    const CliRun r = run({QStringLiteral("play"), tone(QStringLiteral("short.wav"), 1.0)});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
}

TEST_F(CliTest, BadFilesGiveAClearErrorAndExitOne) {
    const struct {
        QString path;
        const char* what;
    } cases[] = {
        {dir.filePath(QStringLiteral("missing.mp3")), "missing"},
        {dir.path(), "directory"},
        {writeFile(QStringLiteral("empty.mp3"), {}), "empty"},
        {writeFile(QStringLiteral("text.mp3"), QByteArray("hello, this is text\n").repeated(100)),
         "text"},
    };
    // Missing files, folders, empty files and text are refused by both play and render with 1, and
    // render leaves no output file behind.
    for (const auto& c : cases) {
        const CliRun r = run({QStringLiteral("play"), c.path});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_TRUE(r.err.contains(QStringLiteral("tonewell: cannot play")))
            << c.what << r.err.toStdString();
        const CliRun rendered =
            run({QStringLiteral("render"), c.path, dir.filePath(QStringLiteral("out.wav"))});
        EXPECT_EQ(rendered.status, 1) << c.what;
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out.wav")))) << c.what;
    }
}

TEST_F(CliTest, UsageErrorsExitTwo) {
    const QString in = tone(QStringLiteral("in.wav"), 0.5);
    const QString out = dir.filePath(QStringLiteral("out.wav"));
    // Missing arguments, malformed values and values just past each panel's range all give 2.
    // Examples are three equalizer gains where seven are needed, a bass of 100 or -1, a gain of
    // 1000 or -24.5, and a volume of 99 or 301.
    const QList<QStringList> cases{
        {QStringLiteral("play")},
        {QStringLiteral("render"), in},
        {QStringLiteral("render"), in, out, QStringLiteral("--eq"), QStringLiteral("1,2,3")},
        {QStringLiteral("render"), in, out, QStringLiteral("--volume"), QStringLiteral("loud")},
        // The panels' ranges.
        {QStringLiteral("render"), in, out, QStringLiteral("--bass"), QStringLiteral("100")},
        {QStringLiteral("render"), in, out, QStringLiteral("--bass"), QStringLiteral("-1")},
        {QStringLiteral("render"), in, out, QStringLiteral("--eq"),
         QStringLiteral("1000,0,0,0,0,0,0")},
        {QStringLiteral("render"), in, out, QStringLiteral("--eq"),
         QStringLiteral("0,0,0,0,0,0,-24.5")},
        {QStringLiteral("render"), in, out, QStringLiteral("--volume"), QStringLiteral("99")},
        {QStringLiteral("render"), in, out, QStringLiteral("--volume"), QStringLiteral("301")},
        {QStringLiteral("defaults"), QStringLiteral("get")},
        {QStringLiteral("nonsense")},
    };
    for (const QStringList& args : cases)
        EXPECT_EQ(run(args).status, 2) << args.join(u' ').toStdString();
    EXPECT_FALSE(QFile::exists(out));
    // The ends of the ranges are in them.
    EXPECT_EQ(run({QStringLiteral("render"), in, out, QStringLiteral("--eq"),
                   QStringLiteral("-24,24,0,0,0,0,0"), QStringLiteral("--bass"),
                   QStringLiteral("14"), QStringLiteral("--volume"), QStringLiteral("300")})
                  .status,
              0);
}

// Rendering into something that is not a regular file writes through it: replacing a FIFO, a
// device or a link with a regular file would destroy what the name stands for.
TEST_F(CliTest, RenderWritesThroughFifosPipesAndLinksAndReplacesOnlyFiles) {
    tone(QStringLiteral("in.wav"), 1.0);
    // A render into a plain file is the reference. One second of stereo at 44.1 kHz is 88200
    // samples.
    ASSERT_EQ(run({QStringLiteral("render"), dir.filePath(QStringLiteral("in.wav")),
                   dir.filePath(QStringLiteral("reference.wav"))})
                  .status,
              0);
    const std::vector<float> reference =
        test::readAll(dir.filePath(QStringLiteral("reference.wav")));
    ASSERT_EQ(reference.size(), 44100u * 2);

    const struct {
        const char* what;
        QString script;
        QString result; // the file that holds what was rendered
    } cases[] = {
        {"a FIFO",
         QStringLiteral("mkfifo fifo; timeout 20 cat fifo > from-fifo.wav & "
                        "\"$TONEWELL\" render in.wav fifo; wait; test -p fifo"),
         QStringLiteral("from-fifo.wav")},
        {"- into a pipe", QStringLiteral("\"$TONEWELL\" render in.wav - | cat > piped.wav"),
         QStringLiteral("piped.wav")},
        {"- into a file", QStringLiteral("\"$TONEWELL\" render in.wav - > redirected.wav"),
         QStringLiteral("redirected.wav")},
        // /dev/stdout is this, one link further; a test that got it wrong would replace it.
        {"/dev/fd/1 into a pipe",
         QStringLiteral("\"$TONEWELL\" render in.wav /dev/fd/1 | cat > fd-1.wav"),
         QStringLiteral("fd-1.wav")},
        {"a link",
         QStringLiteral("echo old > real.wav; ln -s real.wav link.wav; "
                        "\"$TONEWELL\" render in.wav link.wav; test -L link.wav"),
         QStringLiteral("real.wav")},
        {"a file", QStringLiteral("echo old > file.wav; \"$TONEWELL\" render in.wav file.wav"),
         QStringLiteral("file.wav")},
    };
    for (const auto& c : cases) {
        const CliRun r = shell(c.script);
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err.toStdString();
        AudioFormat format;
        const std::vector<float> samples = test::readAll(dir.filePath(c.result), &format);
        EXPECT_EQ(format, (AudioFormat{44100, 2})) << c.what;
        EXPECT_EQ(samples, reference) << c.what;
    }
    // A leftover hidden file in the folder would be a temporary file from one of the renders that
    // was never cleaned up.
    const QStringList hidden =
        QDir(dir.path()).entryList({QStringLiteral(".*")}, QDir::Hidden | QDir::Files);
    EXPECT_TRUE(hidden.isEmpty()) << "a temporary file is left: "
                                  << hidden.join(u' ').toStdString();
}

TEST_F(CliTest, NamesThatAreNotUtf8AndNamesOfTheLongestLengthWork) {
    tone(QStringLiteral("in.wav"), 1.0);
    // 251 letters plus ".wav" make a 255-byte name.
    const std::string latin1 = "caf\xe9 \xff.wav";
    const std::string longest = std::string(251, 'n') + ".wav";
    // The shell spells the same names with printf: %0251d of 0 gives 251 zeros, which tr turns
    // into n.
    const CliRun r = shell(QStringLiteral(
        "name=$(printf 'caf\\351 \\377.wav'); long=$(printf '%0251d.wav' 0 | tr 0 n)\n"
        "cp in.wav \"$name\"\n"
        "\"$TONEWELL\" render \"$name\" \"out-$name\"\n"
        "\"$TONEWELL\" render in.wav \"$long\"\n"
        "\"$TONEWELL\" files import \"$name\" \"$long\"\n"
        "\"$TONEWELL\" play \"$name\" < /dev/null\n"
        "\"$TONEWELL\" play --downloads \"$name\" < /dev/null\n"
        "\"$TONEWELL\" files list > listed\n"
        "\"$TONEWELL\" files delete \"$name\"\n"));
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // Both rendered files must open and hold 44100 frames, one second.
    for (const std::string& rendered : {"out-" + latin1, longest}) {
        AudioError error;
        const auto file = AudioFile::open(raw(rendered).string(), &error);
        ASSERT_TRUE(file) << error.description;
        EXPECT_EQ(file->length(), 44100);
    }
    const auto music = raw("home/data/Documents/Music");
    // After the delete, the Latin-1 name is gone and the long one remains, so the later listing
    // begins with it.
    EXPECT_FALSE(std::filesystem::exists(music / latin1)) << "deleted";
    EXPECT_TRUE(std::filesystem::exists(music / longest));
    const CliRun listed = run({QStringLiteral("files"), QStringLiteral("list")});
    EXPECT_TRUE(listed.out.startsWith(QString::fromStdString(longest) + u'\t'))
        << listed.out.toStdString();
    QFile before(dir.filePath(QStringLiteral("listed")));
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    // The listing taken before the delete holds one line per imported name.
    EXPECT_EQ(before.readAll().count('\n'), 2) << "both names were listed before the delete";
}

// A render or an import that was killed leaves its hidden temporary file; the next one into
// the same folder removes it, unless its writer is still running.
TEST_F(CliTest, StaleTemporaryFilesOfOursAreRemovedByTheNextWrite) {
    // A child that exits at once and is reaped leaves a pid with no running process. A temporary
    // file named after it counts as stale, while one named after this test's own pid counts as
    // live.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const QString stale = QStringLiteral(".tonewell-%1-abc123.part").arg(gone);
    const QString live = QStringLiteral(".tonewell-%1-abc123.part").arg(::getpid());
    const QString music = dir.filePath(QStringLiteral("home/data/Documents/Music"));
    // Both files are planted in the render target folder and in the music folder.
    for (const QString& folder : {dir.filePath(QStringLiteral("out")), music}) {
        writeFile(folder.mid(dir.path().size() + 1) + u'/' + stale, "partial");
        writeFile(folder.mid(dir.path().size() + 1) + u'/' + live, "partial");
    }
    const QString in = tone(QStringLiteral("in.wav"), 0.5);
    ASSERT_EQ(run({QStringLiteral("render"), in, dir.filePath(QStringLiteral("out/x.wav"))}).status,
              0);
    // The render into out removes only the stale file; the live one stays beside x.wav.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
              (QStringList{live, QStringLiteral("x.wav")}));
    // A plain listing also cleans the music folder the same way.
    ASSERT_EQ(run({QStringLiteral("files"), QStringLiteral("list")}).status, 0);
    EXPECT_EQ(QDir(music).entryList(QDir::Files | QDir::Hidden), QStringList{live});
}

TEST_F(CliTest, ImportsRefuseFoldersAndFilesThatAreNotAudio) {
    const QString text =
        writeFile(QStringLiteral("notes.mp3"), QByteArray("hello, this is text\n").repeated(100));
    const QString folder = dir.filePath(QStringLiteral("album"));
    QDir().mkpath(folder);
    ASSERT_EQ(
        run({QStringLiteral("playlist"), QStringLiteral("create"), QStringLiteral("Mix")}).status,
        0);
    const struct {
        QStringList args;
        QString message; // a piece of the last line of standard error
    } cases[] = {
        {{QStringLiteral("files"), QStringLiteral("import"), folder},
         folder + QStringLiteral(" is a folder")},
        {{QStringLiteral("files"), QStringLiteral("import"), text}, text},
        {{QStringLiteral("playlist"), QStringLiteral("add"), QStringLiteral("Mix"), text},
         QStringLiteral("cannot import '%1': ").arg(text)},
        {{QStringLiteral("favourites"), QStringLiteral("add"), text},
         QStringLiteral("cannot import '%1': ").arg(text)},
    };
    // Each refusal exits with 1, names the file or says it is a folder on the last error line, and
    // never prints "Added".
    for (const auto& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.message().contains(c.message)) << r.err.toStdString();
        EXPECT_FALSE(r.out.contains(QStringLiteral("Added"))) << r.out.toStdString();
    }
    // The reason is FFmpeg's, not a missing file's.
    const CliRun imported = run({QStringLiteral("files"), QStringLiteral("import"), text});
    EXPECT_FALSE(imported.message().contains(QStringLiteral("No file")))
        << imported.err.toStdString();
    // The refusals left no trace: the music folder is empty, Mix has no songs and the favourites
    // list is empty.
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("home/data/Documents/Music")))
                    .entryList(QDir::Files | QDir::Hidden)
                    .isEmpty());
    EXPECT_EQ(run({QStringLiteral("playlist"), QStringLiteral("show"), QStringLiteral("Mix")}).out,
              QString());
    EXPECT_EQ(run({QStringLiteral("favourites"), QStringLiteral("list")}).out, QString());
}

TEST_F(CliTest, RenderAppliesStoredSettingsOnlyWhenSwitchedOn) {
    const QString in = tone(QStringLiteral("in.wav"), 1.0, 0.25);
    const QString out = dir.filePath(QStringLiteral("out.wav"));
    // Renders with the stored settings plus `flags` and returns the output's RMS level in dB after
    // checking its format and length.
    const auto renderedRms = [&](const QStringList& flags) {
        const CliRun r = run(QStringList{QStringLiteral("render"), in, out} + flags);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        AudioFormat format;
        const auto samples = test::readAll(out, &format);
        EXPECT_EQ(format, (AudioFormat{44100, 2}));
        EXPECT_EQ(samples.size(), 44100u * 2);
        return test::toDb(test::rms(samples));
    };
    const double flat = renderedRms({});
    // A sine of amplitude 0.25 has an RMS of 0.25/√2, about 0.177, which is about -15.05 dB.
    EXPECT_NEAR(flat, test::toDb(0.25 / std::sqrt(2.0)), 0.01);

    ASSERT_EQ(run({QStringLiteral("defaults"), QStringLiteral("set"),
                   QStringLiteral("volumeboosterValueKey"), QStringLiteral("200.0")})
                  .status,
              0);
    // A stored booster value does nothing while its activity key is off.
    EXPECT_NEAR(renderedRms({}), flat, 0.01) << "the volume booster is still off";
    ASSERT_EQ(run({QStringLiteral("defaults"), QStringLiteral("set"),
                   QStringLiteral("volumeboosterActivityKey"), QStringLiteral("true")})
                  .status,
              0);
    // With the booster on at 200, the level rises by 6.02 dB, double the amplitude. --no-effects,
    // or --volume 100 on the command line, brings it back to flat.
    EXPECT_NEAR(renderedRms({}), flat + 6.02, 0.05);
    EXPECT_NEAR(renderedRms({QStringLiteral("--no-effects")}), flat, 0.01);
    EXPECT_NEAR(renderedRms({QStringLiteral("--volume"), QStringLiteral("100")}), flat, 0.01);
}

TEST_F(CliTest, DefaultsRoundTripAsJson) {
    // Getting a key that was never set exits with 1. After a set, get prints the stored 9.5.
    EXPECT_EQ(run({QStringLiteral("defaults"), QStringLiteral("get"),
                   QStringLiteral("bassboosterValueKey")})
                  .status,
              1);
    EXPECT_EQ(run({QStringLiteral("defaults"), QStringLiteral("set"),
                   QStringLiteral("bassboosterValueKey"), QStringLiteral("9.5")})
                  .status,
              0);
    const CliRun r = run(
        {QStringLiteral("defaults"), QStringLiteral("get"), QStringLiteral("bassboosterValueKey")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.trimmed(), QStringLiteral("9.5"));
}

// Each effect command is one gesture on the panels of a fresh process, so the sequence also
// shows what is stored between runs.
TEST_F(CliTest, EffectCommandsActOnThePanelsAndRefuseWhatThePanelRefuses) {
    const struct {
        QStringList args;
        int status;
        QString expected; // a line of standard output, or a piece of standard error on refusal
    } steps[] = {
        {{QStringLiteral("eq"), QStringLiteral("save"), QStringLiteral("Mine")},
         1,
         QStringLiteral("nothing saved")},
        {{QStringLiteral("eq"), QStringLiteral("band"), QStringLiteral("3"), QStringLiteral("6")},
         0,
         QStringLiteral("gains: 0.0|0.0|0.0|6.0|0.0|0.0|0.0")},
        {{QStringLiteral("eq"), QStringLiteral("show")},
         0,
         QStringLiteral("selected: presets 0 Flat")},
        {{QStringLiteral("eq"), QStringLiteral("save"), QStringLiteral("  Mine  ")},
         0,
         QStringLiteral("selected: myPresets 0 Mine")},
        {{QStringLiteral("eq"), QStringLiteral("save"), QStringLiteral("Thirteen char")},
         1,
         QStringLiteral("\"Save\" stays disabled")},
        {{QStringLiteral("eq"), QStringLiteral("save"), QStringLiteral("   ")},
         1,
         QStringLiteral("\"Save\" stays disabled")},
        {{QStringLiteral("eq"), QStringLiteral("rename"), QStringLiteral("0"),
          QStringLiteral("Mine")},
         1,
         QStringLiteral("\"Update\" stays disabled")},
        {{QStringLiteral("eq"), QStringLiteral("rename"), QStringLiteral("3"),
          QStringLiteral("Other")},
         1,
         QStringLiteral("no custom preset 3")},
        {{QStringLiteral("eq"), QStringLiteral("preset"), QStringLiteral("6")},
         0,
         QStringLiteral("selected: presets 6 Rock")},
        {{QStringLiteral("eq"), QStringLiteral("show")}, 0, QStringLiteral("* 6 Rock")},
        {{QStringLiteral("eq"), QStringLiteral("off")}, 0, QStringLiteral("equalizer: off")},
        {{QStringLiteral("eq"), QStringLiteral("preset"), QStringLiteral("1")},
         1,
         QStringLiteral("the equalizer is off")},
        {{QStringLiteral("eq"), QStringLiteral("on")}, 0, QStringLiteral("equalizer: on")},
        {{QStringLiteral("eq"), QStringLiteral("reset")},
         0,
         QStringLiteral("gains: 0.0|0.0|0.0|0.0|0.0|0.0|0.0")},
        {{QStringLiteral("eq"), QStringLiteral("band"), QStringLiteral("7"), QStringLiteral("1")},
         2,
         QStringLiteral("Usage: tonewell eq")},
        {{QStringLiteral("bass"), QStringLiteral("set"), QStringLiteral("5")},
         1,
         QStringLiteral("the bass booster is off")},
        {{QStringLiteral("bass"), QStringLiteral("on")}, 0, QStringLiteral("bass booster: on")},
        {{QStringLiteral("bass"), QStringLiteral("set"), QStringLiteral("5")},
         0,
         QStringLiteral("level: 5.0")},
        {{QStringLiteral("volume"), QStringLiteral("on")}, 0, QStringLiteral("volume booster: on")},
        {{QStringLiteral("volume"), QStringLiteral("set"), QStringLiteral("250")},
         0,
         QStringLiteral("boost: 150%")},
        {{QStringLiteral("volume"), QStringLiteral("show")}, 0, QStringLiteral("level: 250.0")},
        {{QStringLiteral("eq"), QStringLiteral("delete"), QStringLiteral("0")},
         0,
         QStringLiteral("alert: Are you sure you want to delete this preset?")},
    };
    for (const auto& step : steps) {
        const CliRun r = run(step.args);
        const QString what = step.args.join(u' ');
        EXPECT_EQ(r.status, step.status) << what.toStdString() << "\n" << r.err.toStdString();
        if (step.status == 0)
            EXPECT_TRUE(r.out.split(u'\n').contains(step.expected)) << what.toStdString() << ":\n"
                                                                    << r.out.toStdString();
        else
            EXPECT_TRUE(r.err.contains(step.expected))
                << what.toStdString() << ": " << r.err.toStdString();
    }
    // The custom preset list is empty at the end, so neither the refused saves nor the rename left
    // a preset behind.
    const CliRun show = run({QStringLiteral("eq"), QStringLiteral("show")});
    EXPECT_TRUE(show.out.endsWith(QStringLiteral("myPresets:\n")))
        << "refused saves stored nothing";
}

TEST_F(CliTest, PlayTakesTheEffectCommandsOnItsInput) {
    const CliRun r = run({QStringLiteral("play"), tone(QStringLiteral("song.wav"), 1.0)},
                         "eq band 3 12\nbass on\neq save \"Thirteen char\"\nvolume\nquit\n");
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains(QStringLiteral("gains: 0.0|0.0|0.0|12.0|0.0|0.0|0.0")))
        << r.out.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("bass booster: on")));
    EXPECT_TRUE(lines.contains(
        QStringLiteral("error: \"Save\" stays disabled: a preset name has 1 to 12 characters")));
    EXPECT_TRUE(lines.contains(QStringLiteral("error: usage: volume show|on|off|set LEVEL")));
    EXPECT_EQ(lines.last(), QStringLiteral("bye"));
    // The "bass on" given during play is stored, so a later process shows the booster on.
    EXPECT_TRUE(run({QStringLiteral("bass"), QStringLiteral("show")})
                    .out.startsWith(QStringLiteral("bass booster: on\nlevel: 7.0\n")));
}

} // namespace
} // namespace tonewell
