// Several stores on one settings file, as several tonewell processes have.

#include "platform/defaults/QtPrinters.h"
#include "platform/defaults/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tonewell {
namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one.
QByteArray readFile(const QString& filePath) {
    QFile file(filePath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Starts the writer helper with `args` after FILE; `fileSizeLimit` > 0 makes every write past
/// that many bytes fail in it (EFBIG), as a full disk makes them fail.
pid_t startWriter(const QString& filePath, const QStringList& args, rlim_t fileSizeLimit = 0) {
    // The words own the bytes that argv points into, so they have to stay alive until execv.
    std::vector<QByteArray> words{QByteArray(TONEWELL_DEFAULTS_WRITER),
                                  QFile::encodeName(filePath)};
    for (const QString& arg : args)
        words.push_back(arg.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // In the parent, pid is the child's id, or -1 when fork fails, which the callers' ASSERT_GT
    // catches.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (fileSizeLimit > 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

/// The writer's exit status, or -1 when it did not exit normally.
int waitForWriter(pid_t pid) {
    int status = 0;
    // A child that was killed by a signal or could not be waited for counts as -1, which no test
    // expects.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class SharedFileTest : public ::testing::Test {
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("defaults.plist")); }
    // Hidden entries are listed too, so a leftover temporary file with a leading dot is also
    // caught.
    QStringList filesInFolder() const {
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir m_dir;
};

// Four processes each store 40 keys, one write per key, on the same file at the same time.
TEST_F(SharedFileTest, ParallelWritersOfDifferentKeysLoseNothing) {
    constexpr int writers = 4;
    constexpr int keysEach = 40;
    std::vector<pid_t> pids;
    for (int w = 0; w < writers; ++w) {
        pids.push_back(
            startWriter(path(), {QStringLiteral("w%1").arg(w), QString::number(keysEach)}));
        ASSERT_GT(pids.back(), 0);
    }
    for (const pid_t pid : pids)
        EXPECT_EQ(waitForWriter(pid), 0);

    const UserDefaults reloaded(path());
    // 4 × 40 = 160 keys must survive, so no write may overwrite another process's keys with an
    // older copy of the file.
    EXPECT_EQ(reloaded.keys().size(), writers * keysEach);
    for (int w = 0; w < writers; ++w) {
        for (int i = 0; i < keysEach; ++i) {
            const QString key = QStringLiteral("w%1-%2").arg(w).arg(i);
            EXPECT_EQ(reloaded.integerValue(key), i) << key.toStdString();
        }
    }
}

TEST_F(SharedFileTest, AWriteChangesOnlyItsOwnKeys) {
    UserDefaults first(path());
    UserDefaults second(path()); // read before either wrote

    ASSERT_TRUE(first.setValue(QStringLiteral("bass"), qint64(10)));
    ASSERT_TRUE(second.setValue(QStringLiteral("eq"), true));
    // second's write took in bass from the file, even though second was opened before first wrote
    // it.
    EXPECT_EQ(second.integerValue(QStringLiteral("bass")), 10) << "the write re-read the file";
    ASSERT_TRUE(second.remove(QStringLiteral("bass")));
    // The first store still holds bass in memory; its next write must not bring it back.
    ASSERT_TRUE(first.setValue(QStringLiteral("volume"), 150.0));

    const UserDefaults reloaded(path());
    EXPECT_EQ(reloaded.keys(), (QStringList{QStringLiteral("eq"), QStringLiteral("volume")}));
    // After its write, first's view matches the file exactly.
    EXPECT_EQ(first.keys(), reloaded.keys());
}

TEST_F(SharedFileTest, ARunningStoreTakesInAnotherProcesssWrite) {
    UserDefaults running(path());
    ASSERT_TRUE(running.setValue(QStringLiteral("own"), qint64(1)));
    // The spy is attached before the other process writes, so the signal cannot be missed.
    QSignalSpy elsewhere(&running, &UserDefaults::changedElsewhere);

    ASSERT_EQ(waitForWriter(startWriter(path(), {QStringLiteral("other"), QStringLiteral("2")})),
              0);
    ASSERT_TRUE(elsewhere.wait(10000));
    // The signal's first argument lists the keys the other process changed.
    EXPECT_EQ(elsewhere.first().first().toStringList(),
              (QStringList{QStringLiteral("other-0"), QStringLiteral("other-1")}));
    EXPECT_EQ(running.integerValue(QStringLiteral("other-1")), 1);
    // Taking in the other process's keys leaves the store's own key in place.
    EXPECT_EQ(running.integerValue(QStringLiteral("own")), 1);
}

TEST_F(SharedFileTest, AWaitingChangeKeepsItsValueWhileAnotherProcesssWriteIsTakenIn) {
    UserDefaults running(path());
    running.setWriteInterval(std::chrono::hours(1)); // only synchronize() writes
    // The helper will write other-1 = 1; this local, still unsaved value of 10 is the newer one
    // and must win.
    ASSERT_TRUE(running.setValue(QStringLiteral("other-1"), qint64(10)));
    ASSERT_TRUE(running.setValue(QStringLiteral("own"), qint64(1)));
    QSignalSpy elsewhere(&running, &UserDefaults::changedElsewhere);

    ASSERT_EQ(waitForWriter(startWriter(path(), {QStringLiteral("other"), QStringLiteral("2")})),
              0);
    ASSERT_TRUE(elsewhere.wait(10000));
    // other-0 is changed only by the other process, so it is taken in at once.
    EXPECT_EQ(running.integerValue(QStringLiteral("other-0")), 0);
    EXPECT_EQ(running.integerValue(QStringLiteral("other-1")), 10) << "the own change is newer";
    // own still waits for the next write because of the hour-long interval.
    EXPECT_TRUE(running.isUnsaved(QStringLiteral("own")));

    // synchronize() writes the merged state: the helper's other-0 together with the local other-1
    // and own.
    ASSERT_TRUE(running.synchronize());
    const UserDefaults reloaded(path());
    EXPECT_EQ(reloaded.integerValue(QStringLiteral("other-0")), 0);
    EXPECT_EQ(reloaded.integerValue(QStringLiteral("other-1")), 10);
    EXPECT_EQ(reloaded.integerValue(QStringLiteral("own")), 1);
}

TEST_F(SharedFileTest, AFailedWriteNeverReplacesTheFile) {
    UserDefaults defaults(path());
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(defaults.setValue(QStringLiteral("key-%1").arg(i), qint64(i)));
    const QByteArray before = readFile(path());
    const QStringList filesBefore = filesInFolder();

    // The new file is larger than the old one; every byte past 512 fails to be written.
    const pid_t writer =
        startWriter(path(), {QStringLiteral("more"), QStringLiteral("1")}, rlim_t(512));
    // Exit status 1 is the helper's report that setValue failed.
    EXPECT_EQ(waitForWriter(writer), 1);
    // The old file must stay byte-for-byte as it was, so the half-written file never took its
    // place.
    EXPECT_EQ(readFile(path()), before);
    EXPECT_EQ(filesInFolder(), filesBefore) << "the temporary file is removed";
}

} // namespace
} // namespace tonewell
