// Several processes on one store file: none loses another's records, a change that meets
// another's is made on top of it, and a running session learns what the others wrote.

#include "StoreFixture.h"
#include "support/TestAudio.h"

#include <QProcess>
#include <QSignalSpy>
#include <memory>
#include <vector>

namespace tonewell::test {
namespace {

// Each writer process makes this many changes, and every check derives its expected counts from
// it: with 3 writers that is 150 names, places or plays.
constexpr int changesPerWriter = 50;

// Takes the list by value and sorts the copy, so a query's unordered rows can be compared with an
// expected list regardless of the order the file returns them in.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

/// The names the writers used, "wW-i" for W < writers and i < count.
QStringList writtenNames(int writers, int count) {
    // With 2 writers and 2 changes this gives w0-0, w0-1, w1-0, w1-1. The sort is by text, so
    // w0-10 comes before w0-2, but both sides of each comparison are sorted the same way.
    QStringList names;
    for (int w = 0; w < writers; ++w)
        for (int i = 0; i < count; ++i)
            names << QStringLiteral("w%1-%2").arg(w).arg(i);
    return sorted(names);
}

/// 0 .. n-1 as text, for a column that must be numbered densely.
QStringList dense(qsizetype n) {
    // Compared against queries ending in ORDER BY 1, which sort the integer column by number, so
    // 0..n-1 in numeric order lines up with the text rows one by one.
    QStringList numbers;
    for (qsizetype i = 0; i < n; ++i)
        numbers << QString::number(i);
    return numbers;
}

// kind is both the second argument handed to the writer process, choosing what it changes, and the
// start of the test's name. check reads the finished file directly rather than through a
// LibraryStore session.
struct Workload {
    const char* kind;
    /// Checks the file after `writers` processes made `changesPerWriter` changes each.
    std::function<void(const QString& path, int writers)> check;
};

// Lets gtest print a parameter by its kind instead of dumping the struct's bytes.
void PrintTo(const Workload& w, std::ostream* os) {
    *os << w.kind;
}

const Workload workloads[] = {
    {"entries",
     [](const QString& path, int writers) {
         // Every writer adds entries to the one playlist named shared, created before any writer
         // starts, so each written name must appear exactly once among its entries.
         EXPECT_EQ(sorted(queryFile(
                       path, QStringLiteral("SELECT s.songID FROM Songs s JOIN PlaylistSongs l "
                                            "ON l.song = s.id JOIN Playlist p ON p.id = "
                                            "l.playlist WHERE p.playlistName = 'shared'"))),
                   writtenNames(writers, changesPerWriter));
     }},
    {"playlists",
     [](const QString& path, int writers) {
         // The writers' playlists plus shared. With 2 writers that is 101 playlists, so the order
         // column must read 0 through 100 with no repeats or gaps.
         QStringList expected = writtenNames(writers, changesPerWriter);
         expected << QStringLiteral("shared");
         EXPECT_EQ(sorted(queryFile(path, QStringLiteral("SELECT playlistName FROM Playlist"))),
                   sorted(expected));
         // Each creation counted the playlists there were, so the positions stay dense.
         EXPECT_EQ(queryFile(path, QStringLiteral("SELECT \"order\" FROM Playlist ORDER BY 1")),
                   dense(expected.size()));
     }},
    {"favourites",
     [](const QString& path, int writers) {
         // Favourites, like presets below, must all survive, and their positions must number
         // 0..n-1 with none skipped or repeated.
         EXPECT_EQ(sorted(queryFile(path, QStringLiteral("SELECT songName FROM Favourite"))),
                   writtenNames(writers, changesPerWriter));
         EXPECT_EQ(queryFile(path, QStringLiteral("SELECT \"index\" FROM Favourite ORDER BY 1")),
                   dense(writers * changesPerWriter));
     }},
    {"presets",
     [](const QString& path, int writers) {
         EXPECT_EQ(sorted(queryFile(path, QStringLiteral("SELECT title FROM MyPreset"))),
                   writtenNames(writers, changesPerWriter));
         EXPECT_EQ(queryFile(path, QStringLiteral("SELECT orderID FROM MyPreset ORDER BY 1")),
                   dense(writers * changesPerWriter));
     }},
    {"plays",
     [](const QString& path, int writers) {
         // Every change adds one play to the title shared, so the single count must equal all
         // changes together, e.g. 3 writers × 50 = 150.
         EXPECT_EQ(
             queryFile(path, QStringLiteral(
                                 "SELECT totalCount FROM MostlyPlayed WHERE title = 'shared'")),
             QStringList{QString::number(writers * changesPerWriter)});
         // The history keeps twenty different titles, each at a place of its own.
         const QStringList recent = queryFile(path, QStringLiteral("SELECT title FROM RecentSong"));
         // Converting to a set drops duplicates, so a size of 20 means 20 distinct titles, and the
         // same check on orderID means 20 distinct places.
         EXPECT_EQ(QSet<QString>(recent.begin(), recent.end()).size(), 20);
         const QStringList places =
             queryFile(path, QStringLiteral("SELECT orderID FROM RecentSong"));
         EXPECT_EQ(QSet<QString>(places.begin(), places.end()).size(), 20);
     }},
};

// Parameterised on a workload and on how many writer processes run at once.
class ParallelWriters : public StoreFixture,
                        public ::testing::WithParamInterface<std::tuple<Workload, int>> {};

TEST_P(ParallelWriters, LoseNothing) {
    const auto& [workload, writers] = GetParam();
    // Every writer reads the file before any of them writes: the worst case for a session
    // that trusts what it read at start-up.
    newPlaylist(QStringLiteral("shared"));
    // Closes the test's own session so that only the child processes touch the file while they
    // run.
    store.reset();

    // Held through unique_ptr because QProcess is a QObject and can be neither copied nor moved
    // inside the vector.
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int w = 0; w < writers; ++w) {
        auto& process = processes.emplace_back(std::make_unique<QProcess>());
        // The writer gets the store file, the workload kind, its own index (which goes into the
        // names it writes) and the number of changes to make.
        process->start(QStringLiteral(STORE_PARALLEL_WRITER),
                       {storePath(), QString::fromLatin1(workload.kind), QString::number(w),
                        QString::number(changesPerWriter)});
        ASSERT_TRUE(process->waitForStarted());
    }
    // Waits for each writer's "ready" line. The loop also ends if the process stops, in which case
    // readLine returns something else and the assertion shows its stderr.
    for (auto& process : processes) {
        while (!process->canReadLine() && process->state() == QProcess::Running)
            process->waitForReadyRead(5000);
        ASSERT_EQ(process->readLine(), QByteArray("ready\n"))
            << process->readAllStandardError().toStdString();
    }
    // "go" is sent only once every writer has reported ready, so all of them have read the file
    // before any of them writes.
    for (auto& process : processes)
        process->write("go\n");
    // "ready" was already consumed above, so the remaining stdout must be exactly "done".
    for (auto& process : processes) {
        ASSERT_TRUE(process->waitForFinished(120000));
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
        EXPECT_EQ(process->readAllStandardOutput(), QByteArray("done\n"));
    }
    // The workload's own checks come first, then SQLite's integrity check on the same file.
    workload.check(storePath(), writers);
    EXPECT_EQ(queryFile(storePath(), QStringLiteral("PRAGMA integrity_check")),
              QStringList{QStringLiteral("ok")});
}

// Five kinds times {2, 3} writers gives ten tests, named like entriesBy2 or playsBy3.
INSTANTIATE_TEST_SUITE_P(Kinds, ParallelWriters,
                         ::testing::Combine(::testing::ValuesIn(workloads),
                                            ::testing::Values(2, 3)),
                         [](const ::testing::TestParamInfo<std::tuple<Workload, int>>& testInfo) {
                             return std::string(std::get<0>(testInfo.param).kind) + "By" +
                                    std::to_string(std::get<1>(testInfo.param));
                         });

using Sessions = StoreFixture;

TEST_F(Sessions, ASaveThatFailedIsMadeAgainOnTopOfWhatAnotherWrote) {
    // A second session on the same file, with no directory manager.
    LibraryStore other(storePath(), nullptr);
    // Each session makes one increment before the lock; together with the two below, four
    // increments are made across the two sessions, which is the total expected at the end.
    store->incrementPlayCount(QStringLiteral("x"));
    other.incrementPlayCount(QStringLiteral("x"));
    Playlist mine;
    {
        // While the lock is held, the store's saves cannot reach the file, so its increment and
        // new playlist stay pending in the session.
        WriteLock lock(storePath());
        store->incrementPlayCount(QStringLiteral("x"));
        store->createPlaylist(QStringLiteral("mine"));
        ASSERT_TRUE(store->hasPendingChanges());
        // Taken while the save is failing, so the later use of this handle checks that it still
        // refers to the right playlist after the retried save.
        mine = playlist(QStringLiteral("mine"));
    }
    // Once the lock is released, the other session writes first, so theirs takes order 0 in the
    // file.
    other.incrementPlayCount(QStringLiteral("x"));
    other.createPlaylist(QStringLiteral("theirs"));

    // The retried save must land on top of the other's writes: the count adds up to 4, and mine is
    // placed after theirs at order 1.
    ASSERT_TRUE(store->saveContext());
    EXPECT_EQ(queryFile(storePath(), QStringLiteral("SELECT totalCount FROM MostlyPlayed")),
              QStringList{QStringLiteral("4")});
    EXPECT_EQ(queryFile(storePath(), QStringLiteral("SELECT playlistName || ' ' || \"order\" "
                                                    "FROM Playlist ORDER BY \"order\"")),
              (QStringList{QStringLiteral("theirs 0"), QStringLiteral("mine 1")}));
    // The session sees both, and the playlist it handed out while the save failed still names
    // the same playlist.
    store->addTracksToPlaylist(mine, {makeTrack(QStringLiteral("T"), std::nullopt)});
    EXPECT_EQ(queryFile(storePath(),
                        QStringLiteral("SELECT p.playlistName FROM Playlist p JOIN PlaylistSongs l "
                                       "ON l.playlist = p.id")),
              QStringList{QStringLiteral("mine")});
    // The session now also lists theirs, which it did not create.
    EXPECT_EQ(store->fetchPlaylists().size(), 2);
}

TEST_F(Sessions, ARunningSessionLearnsPresetsAnotherProcessSaved) {
    // Set up before any change so that no emission of the signal is missed.
    QSignalSpy presetsChanged(store.get(), &LibraryStore::customPresetsChanged);
    // Saved here first, so this preset takes orderID 0.
    store->addCustomPreset(QStringLiteral("here"), QStringLiteral("0"));

    QProcess writer;
    // Writer index 9 making one preset, so its only title is w9-0. Sending "go" without waiting
    // for "ready" works because the bytes wait in the process's input until it reads them.
    writer.start(QStringLiteral(STORE_PARALLEL_WRITER), {storePath(), QStringLiteral("presets"),
                                                         QStringLiteral("9"), QStringLiteral("1")});
    ASSERT_TRUE(writer.waitForStarted());
    writer.write("go\n");
    ASSERT_TRUE(writer.waitForFinished(30000));
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();

    // The signal may already have arrived while waiting for the writer, so its count is checked
    // before waiting up to ten seconds for it.
    ASSERT_TRUE(presetsChanged.count() > 0 || presetsChanged.wait(10000));
    QStringList titles;
    for (const CustomPreset& preset : store->fetchCustomPresets())
        titles << preset.title.value_or(QString()) + u' ' + QString::number(preset.orderID);
    // The other process's preset was placed after the one made here.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("here 0"), QStringLiteral("w9-0 1")}));

    // A preset saved here now is a third one, not a replacement of the other's.
    store->addCustomPreset(QStringLiteral("later"), QStringLiteral("1"));
    // The new preset goes after both existing ones, at orderID 2.
    EXPECT_EQ(
        queryFile(storePath(), QStringLiteral("SELECT title FROM MyPreset ORDER BY orderID")),
        (QStringList{QStringLiteral("here"), QStringLiteral("w9-0"), QStringLiteral("later")}));
}

} // namespace
} // namespace tonewell::test
