/*
 * Kills the defaults writer helper at random moments while it endlessly rewrites one large record,
 * then checks that the settings file it leaves behind still loads. WriterProcess forks and execs
 * the helper with only the file argument and reaps it, either through killAndWait or in its
 * destructor. Each of eight rounds waits for the file to exist, sleeps a random 0 to 150 ms and
 * kills the writer with SIGKILL. It then opens a new UserDefaults on the file, expects no
 * corrupt-* copy to have been set aside, and checks that the record is whole and that its
 * iteration never goes backwards.
 */
#include "platform/defaults/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tonewell {
namespace {

/// A child process running the writer; killed and reaped when the test leaves early.
class WriterProcess {
public:
    // The child runs the helper with FILE alone, its endless rewrite mode; if execv fails it exits
    // with 127.
    explicit WriterProcess(const QString& filePath) {
        const QByteArray program(TONEWELL_DEFAULTS_WRITER);
        const QByteArray file = QFile::encodeName(filePath);
        m_pid = ::fork();
        if (m_pid == 0) {
            char* const argv[] = {const_cast<char*>(program.constData()),
                                  const_cast<char*>(file.constData()), nullptr};
            ::execv(program.constData(), argv);
            ::_exit(127);
        }
    }
    ~WriterProcess() {
        // A writer that is still running when the test leaves early is killed and reaped, so no
        // child outlives the test.
        if (m_pid > 0) {
            killAndWait();
        }
    }
    WriterProcess(const WriterProcess&) = delete;
    WriterProcess& operator=(const WriterProcess&) = delete;

    bool started() const { return m_pid > 0; }

    /// The wait status after SIGKILL.
    int killAndWait() {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        // Marks the child as reaped, so the destructor does not signal the pid a second time.
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid = -1;
};

TEST(UserDefaultsInterruptedWrite, KilledWriterLeavesAReadableFile) {
    const QTemporaryDir dir;
    const QString filePath = dir.filePath(QStringLiteral("defaults.plist"));
    // The seed goes into every failure message, so a failing run's kill timings can be reproduced.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> killAfterMs(0, 150);

    // The helper resumes from the stored record, so the iteration seen in each round must be at
    // least the previous one.
    qint64 lastIteration = -1;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        WriterProcess writer(filePath);
        ASSERT_TRUE(writer.started());
        // Every round after the first starts from a file that already holds a record.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Only the first round creates the file; the deadline stops a helper that never writes
        // from hanging the test.
        while (!QFileInfo::exists(filePath) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(QFileInfo::exists(filePath));
        std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs(random)));
        const int status = writer.killAndWait();
        // Death by SIGKILL shows the write was interrupted; any other status means the helper
        // ended by itself.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer ended on its own with status " << status;

        const UserDefaults defaults(filePath);
        // An empty list means the load found nothing it had to set aside as unreadable.
        EXPECT_TRUE(QDir(dir.path())
                        .entryList({QStringLiteral("defaults.plist.corrupt-*")}, QDir::Files)
                        .isEmpty());
        const QVariantMap record = defaults.value(QStringLiteral("record")).toMap();
        ASSERT_FALSE(record.isEmpty());
        const qint64 iteration = record.value(QStringLiteral("iteration")).toLongLong();
        EXPECT_GE(iteration, lastIteration);
        lastIteration = iteration;
        const QString payload = record.value(QStringLiteral("payload")).toString();
        EXPECT_EQ(payload.size(), 512 * 1024);
        // Every character must be the record's own letter, so the payload cannot mix text from two
        // writes.
        EXPECT_EQ(payload.count(QChar(u'a' + char16_t(iteration % 26))), payload.size());
        const QVariantList gains = record.value(QStringLiteral("gains")).toList();
        ASSERT_EQ(gains.size(), 4096);
        // The last of the 4096 gains is iteration + 0.5, which ties the gains to the same write as
        // the iteration.
        EXPECT_EQ(gains.last(), QVariant(double(iteration) + 0.5));
    }
}

} // namespace
} // namespace tonewell
