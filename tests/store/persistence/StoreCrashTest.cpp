// A writer killed at random moments leaves a sound store holding every save it reported.

#include "StoreTestSupport.h"
#include "store/LibraryStore.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <random>

namespace tonewell::test {
namespace {

constexpr int runs = 200;

QSet<QString> column(const QString& path, const QString& sql) {
    const QStringList rows = queryFile(path, sql);
    return QSet<QString>(rows.begin(), rows.end());
}

TEST(StoreCrash, KilledWritersLoseNoReportedSave) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);

    qint64 counter = 0; // starts of "counter" in the file after the last run
    int killedWhileWriting = 0;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        if (run % 40 == 0) { // now and then a fresh file, so kills also land in its creation
            for (const QString& suffix :
                 {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
                QFile::remove(path + suffix);
            counter = 0;
        }
        QProcess writer;
        writer.start(QStringLiteral(STORE_CRASH_WRITER), {path, QString::number(run)});
        ASSERT_TRUE(writer.waitForStarted());
        if (run % 10 == 0) {
            // Anywhere from start-up on: opening, schema creation, the first saves.
            QThread::msleep(std::uniform_int_distribution<int>(0, 40)(random));
        } else {
            // Inside the burst: after a random number of reported saves rather than a random
            // time, so a busy machine that slows the writer still has its kills land mid-write.
            const qsizetype target = std::uniform_int_distribution<int>(2, 60)(random);
            QByteArray seen;
            const auto reportedSoFar = [&] {
                const qsizetype ready = seen.indexOf("ready\n");
                return ready < 0 ? -1 : seen.mid(ready).count('\n') - 1;
            };
            while (reportedSoFar() < target && writer.state() == QProcess::Running &&
                   writer.waitForReadyRead(5000))
                seen = writer.peek(1 << 20);
            ASSERT_TRUE(seen.contains("ready\n")) << writer.readAllStandardError().toStdString();
            QThread::usleep(std::uniform_int_distribution<int>(0, 2000)(random));
        }
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(5000));
        ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << "the writer finished its burst";

        QList<int> reported;
        for (const QByteArray& line : writer.readAllStandardOutput().split('\n')) {
            bool ok = false;
            const int op = line.toInt(&ok);
            if (ok)
                reported << op;
        }
        if (!QFile::exists(path)) {
            ASSERT_TRUE(reported.isEmpty());
            continue;
        }
        ASSERT_EQ(queryFile(path, QStringLiteral("PRAGMA integrity_check")),
                  QStringList{QStringLiteral("ok")});
        if (queryFile(path,
                      QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'Playlist'"))
                .isEmpty()) {
            ASSERT_TRUE(reported.isEmpty()) << "saves reported before the schema exists";
            continue;
        }
        if (reported.size() > 1)
            ++killedWhileWriting;

        const QSet<QString> playlists =
            column(path, QStringLiteral("SELECT playlistName FROM Playlist"));
        const QSet<QString> entries = column(path, QStringLiteral("SELECT songID FROM Songs"));
        const QSet<QString> favourites =
            column(path, QStringLiteral("SELECT songName FROM Favourite"));
        int starts = 0;
        for (int op : reported) {
            const QString title = QStringLiteral("r%1-%2").arg(run).arg(op);
            switch (op % 4) {
            case 0:
                EXPECT_TRUE(playlists.contains(title)) << title.toStdString();
                break;
            case 1:
                EXPECT_TRUE(entries.contains(title)) << title.toStdString();
                break;
            case 2:
                EXPECT_TRUE(favourites.contains(title)) << title.toStdString();
                break;
            default:
                ++starts;
                break;
            }
        }
        // At most one save can have landed after the last report.
        const QStringList count = queryFile(
            path, QStringLiteral("SELECT totalCount FROM MostlyPlayed WHERE title = 'counter'"));
        const qint64 now = count.isEmpty() ? 0 : count.first().toLongLong();
        EXPECT_GE(now, counter + starts);
        EXPECT_LE(now, counter + starts + 1);
        counter = now;

        if (run % 10 == 9) { // the store itself opens what the kill left
            LibraryStore store(path, nullptr);
            EXPECT_TRUE(store.openFailure().isEmpty()) << store.openFailure().toStdString();
            EXPECT_FALSE(store.fetchPlaylists().isEmpty());
        }
    }
    // The kills must have hit bursts in progress, not only start-ups.
    EXPECT_GT(killedWhileWriting, runs / 2);
}

} // namespace
} // namespace tonewell::test
