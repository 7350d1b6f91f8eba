// Settings commands against other processes and against a file system that refuses writes.

#include "support/CliProcess.h"
#include "support/TestAudio.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>
#include <signal.h>
#include <sys/resource.h>

namespace tonewell {
namespace {

const QString kTonewell = QStringLiteral(TONEWELL_BINARY_DIR "/src/app/tonewell");

// An unreadable or missing file gives an empty array, so a file that was never written compares
// unequal to the non-empty seed.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT here only returns from writeFile, not from the calling test.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class SettingsCommandsTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString home() const { return dir.filePath(QStringLiteral("home")); }
    QString settingsFile() const { return home() + QStringLiteral("/config/defaults.plist"); }

    test::CliRun run(const QStringList& args, const QByteArray& input = {}) {
        return test::runTonewell(home(), args, input);
    }

    QTemporaryDir dir;
};

TEST_F(SettingsCommandsTest, PlayTakesInAnotherCommandsSettingsAndKeepsThem) {
    const QString song = dir.filePath(QStringLiteral("song.wav"));
    test::writeWav(song, {44100, 2}, test::sine({44100, 2}, 60.0, 440, 0.5));
    // A separate process touches the settings under the same home before play starts.
    ASSERT_EQ(run({QStringLiteral("eq"), QStringLiteral("show")}).status, 0);

    QProcess play;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TONEWELL_HOME"), home());
    env.insert(QStringLiteral("TONEWELL_AUDIO_OUTPUT"), QStringLiteral("null"));
    play.setProcessEnvironment(env);
    play.start(kTonewell, {QStringLiteral("play"), song});
    ASSERT_TRUE(play.waitForStarted(5000));
    QByteArray answers;
    // Asks play for the bass booster until it shows `expected` or play stops answering.
    const auto playShows = [&](const QByteArray& expected) {
        // Up to 100 asks, each waiting up to 10 s for output. answers keeps growing across reads
        // and across calls, so an answer that arrives in pieces still matches.
        for (int asked = 0; asked < 100; ++asked) {
            play.write("bass show\n");
            if (!play.waitForReadyRead(10000))
                return false;
            answers += play.readAllStandardOutput();
            if (answers.contains(expected))
                return true;
        }
        return false;
    };
    // The booster's starting state, before any other process has changed it.
    ASSERT_TRUE(playShows("bass booster: off\nlevel: 7.0\n")) << answers.toStdString();

    // Two other processes change the booster while play runs, and play has to show their values
    // without being told anything on its own input.
    ASSERT_EQ(run({QStringLiteral("bass"), QStringLiteral("on")}).status, 0);
    ASSERT_EQ(run({QStringLiteral("bass"), QStringLiteral("set"), QStringLiteral("10")}).status, 0);
    EXPECT_TRUE(playShows("bass booster: on\nlevel: 10.0\n")) << answers.toStdString();

    // Play writes settings of its own; the booster's must survive that.
    play.write("eq on\nquit\n");
    play.closeWriteChannel();
    ASSERT_TRUE(play.waitForFinished(30000));
    EXPECT_EQ(play.exitCode(), 0) << play.readAllStandardError().toStdString();
    // After play has exited, the file holds both the booster values from the other commands and
    // play's own equalizer change.
    EXPECT_TRUE(run({QStringLiteral("bass"), QStringLiteral("show")})
                    .out.startsWith(QStringLiteral("bass booster: on\nlevel: 10.0\n")));
    EXPECT_TRUE(run({QStringLiteral("eq"), QStringLiteral("show")})
                    .out.startsWith(QStringLiteral("equalizer: on\n")));
}

// Each way of refusing writes is run in a process of its own: a user and mount namespace holds
// a full tmpfs or a read-only home, a file-size limit needs no privileges.
TEST_F(SettingsCommandsTest, ASettingThatCannotBeWrittenFailsAndLeavesTheFileWhole) {
    // Writes one setting so that the settings file exists and the seed is not empty.
    ASSERT_EQ(run({QStringLiteral("volume"), QStringLiteral("on")}).status, 0);
    const QByteArray seed = readFile(settingsFile());
    ASSERT_FALSE(seed.isEmpty());
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    // The script copies this seed into the fresh tmpfs in full mode.
    ASSERT_TRUE(QFile::copy(settingsFile(), out + QStringLiteral("/seed.plist")));

    // MODE HOME OUT COMMAND...: sets the file system up, runs the command, copies out the result.
    const QString script = QStringLiteral(R"(
mode=$1 home=$2 out=$3; shift 3
case $mode in
full) mount -t tmpfs -o size=64k tmpfs "$home/config" &&
      cp "$out/seed.plist" "$home/config/defaults.plist" &&
      { cat /dev/zero > "$home/config/filler"; true; } 2>/dev/null ;;
readonly) mount --bind "$home" "$home" && mount -o remount,bind,ro "$home" ;;
esac || exit 1
"$@" > "$out/stdout" 2> "$out/stderr"
echo $? > "$out/status"
cp "$home/config/defaults.plist" "$out/after.plist"
)");
    struct Case {
        const char* name;
        const char* mode; ///< a namespace mode of the script, or "limit"
        QString reason;
    };
    // In full mode a 64k tmpfs is mounted over config, the seed is copied in and the rest is
    // filled with zeros, so the next write finds no space. In readonly mode home is bind-mounted
    // onto itself read-only.
    const Case cases[] = {
        {"full disk", "full", QStringLiteral("No space left on device")},
        {"read-only home", "readonly", QStringLiteral("Read-only file system")},
        {"file size limit", "limit", QStringLiteral("File too large")},
    };
    // Each command changes a setting, so each one must try to save the file.
    const QList<QStringList> commands{
        {QStringLiteral("eq"), QStringLiteral("on")},
        {QStringLiteral("bass"), QStringLiteral("on")},
        {QStringLiteral("defaults"), QStringLiteral("set"), QStringLiteral("bassboosterValueKey"),
         QStringLiteral("9")},
    };
    for (const Case& c : cases) {
        for (const QStringList& command : commands) {
            const std::string what = std::string(c.name) + ": " + command.join(u' ').toStdString();
            SCOPED_TRACE(what);
            // Removes earlier results so a run that writes nothing cannot pass on a previous
            // case's files.
            for (const QString& name : {QStringLiteral("status"), QStringLiteral("after.plist")})
                QFile::remove(out + u'/' + name);

            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("TONEWELL_HOME"), home());
            env.insert(QStringLiteral("TONEWELL_AUDIO_OUTPUT"), QStringLiteral("null"));
            process.setProcessEnvironment(env);
            const QString mode = QString::fromLatin1(c.mode);
            if (mode == u"limit") {
                // Only the command is limited: the pipes it writes to are not files.
                process.setChildProcessModifier([] {
                    ::signal(SIGXFSZ, SIG_IGN);
                    // Files may not grow past 1 byte, so saving the settings fails with File too
                    // large. SIGXFSZ is ignored first so that the write returns an error instead
                    // of the signal ending the process. Both calls run in the child before exec.
                    const rlimit limit{1, 1};
                    ::setrlimit(RLIMIT_FSIZE, &limit);
                });
                process.start(kTonewell, command);
                ASSERT_TRUE(process.waitForFinished(60000));
                // Writes the same four files the script writes, so the checks below serve every
                // mode.
                writeFile(out + QStringLiteral("/status"), QByteArray::number(process.exitCode()));
                writeFile(out + QStringLiteral("/stdout"), process.readAllStandardOutput());
                writeFile(out + QStringLiteral("/stderr"), process.readAllStandardError());
                writeFile(out + QStringLiteral("/after.plist"), readFile(settingsFile()));
            } else {
                // unshare makes the caller root inside new user and mount namespaces, so mount
                // works without privileges. The extra "sh" becomes $0, then mode, home and out,
                // and tonewell with its command becomes "$@".
                process.start(QStringLiteral("unshare"),
                              QStringList{QStringLiteral("--user"),
                                          QStringLiteral("--map-root-user"),
                                          QStringLiteral("--mount"), QStringLiteral("sh"),
                                          QStringLiteral("-c"), script, QStringLiteral("sh"), mode,
                                          home(), out, kTonewell} +
                                  command);
                ASSERT_TRUE(process.waitForFinished(60000));
                // The script exits nonzero when setup fails or the final copy fails. The command's
                // own status is written to a file, not returned.
                if (process.exitCode() != 0) {
                    // Without user namespaces there is no unprivileged tmpfs or read-only mount.
                    std::cerr << "SKIPPED " << what << ": cannot set up the file system: "
                              << process.readAllStandardError().toStdString() << '\n';
                    continue;
                }
            }
            EXPECT_EQ(readFile(out + QStringLiteral("/status")).trimmed(), "1");
            const QString err = QString::fromUtf8(readFile(out + QStringLiteral("/stderr")));
            // The message names the full settings path and the reason the system gave.
            EXPECT_TRUE(err.contains(QStringLiteral(": the change was not saved: cannot write ") +
                                     settingsFile() + QStringLiteral(": ") + c.reason))
                << err.toStdString();
            // A refused save prints nothing on stdout.
            EXPECT_TRUE(readFile(out + QStringLiteral("/stdout")).isEmpty());
            // Byte for byte the file is still the seed: a failed save leaves no partial file.
            EXPECT_EQ(readFile(out + QStringLiteral("/after.plist")), seed);
        }
    }
    // The real file is checked too, after all cases, including the limit mode, which wrote to it
    // directly.
    EXPECT_EQ(readFile(settingsFile()), seed);
    // Hidden files are listed as well, so anything left by a failed save would show up. Only the
    // lock file may stay beside the settings.
    EXPECT_EQ(
        QDir(home() + QStringLiteral("/config"))
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList{QStringLiteral("defaults.plist"), QStringLiteral("defaults.plist.lock")}))
        << "no temporary file is left";
}

} // namespace
} // namespace tonewell
