/*
 * Tests DownloadManager against a scripted download source on a temporary documents folder. Each
 * test enqueues remote files and then drives the running transfer by hand with receive, land or
 * fail. It then checks the queue, the listed rows, the progress values and the files left in
 * Music. SetUp wires the manager to the source, so every request the manager makes is recorded in
 * source.requests, and running() always hands back the last transfer given out. The helpers read
 * and write Music directly, so a test can plant a file of a queued name and check that a download
 * never replaces it.
 */
#include "import/DownloadManager.h"

#include "import/downloads/ScriptedDownloadSource.h"
#include "platform/defaults/QtPrinters.h"
#include "platform/files/FileName.h"
#include "platform/files/TemporaryFile.h"
#include "store/DirectoryManager.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

using test::remote;

class DownloadManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // If the temporary directory could not be made, every path below would point nowhere, so
        // the test stops before the manager is touched.
        ASSERT_TRUE(documents.isValid());
        // Set before any enqueue, so every request the tests make reaches the scripted source and
        // is recorded in order.
        manager.setDownloadSource(&source);
    }

    QString music() const { return documents.path() + QStringLiteral("/Music"); }
    // Writes straight into Music without going through the manager, to stand for a file that
    // arrives by another road.
    void put(const QString& name, const QByteArray& bytes = "bytes") {
        QFile file(music() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray read(const QString& name) const {
        QFile file(music() + u'/' + name);
        // A missing file reads as "<missing>" rather than as empty bytes, so a test that expects
        // an empty file cannot pass when the file is absent.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    /// Every entry of the music folder, hidden ones too.
    QStringList entries() const {
        return QDir(music()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                       QDir::Name);
    }
    // Builds one entry per row in directoryContent order and adds " (pending)" where isPending
    // says so. One list comparison then checks both the order and which rows are still
    // downloading. An untitled track gives an empty string.
    QStringList titles() const {
        QStringList result;
        for (const TrackRef& track : manager.directoryContent())
            result << track->title.value_or(QString()) + (DownloadManager::isPending(track)
                                                              ? QStringLiteral(" (pending)")
                                                              : QString());
        return result;
    }
    // Records a failure when the source has handed out no transfer yet.
    test::ScriptedTransfer& running() {
        test::ScriptedTransfer* transfer = source.running();
        EXPECT_NE(transfer, nullptr);
        return *transfer;
    }

    QTemporaryDir documents;
    // Declared after documents because its initializer reads documents.path(); members are built
    // in declaration order.
    DirectoryManager directories{documents.path()};
    test::ScriptedDownloadSource source;
    // Declared last, so it is destroyed first, before the source and directories it uses.
    DownloadManager manager{directories};
};

TEST_F(DownloadManagerTest, QueuedFilesDownloadOneAfterAnotherInTheOrderChosen) {
    put(QStringLiteral("old.mp3"));
    // old.mp3 is loaded first so the test can check that queued rows come after files already in
    // the folder.
    manager.loadDirectoryFiles();
    QSignalSpy idle(&manager, &DownloadManager::idle);
    // enqueue returns the accepted names in the order given, not sorted: c, a, b.
    EXPECT_EQ(
        manager.enqueue({remote(QStringLiteral("c.mp3")), remote(QStringLiteral("a.mp3")),
                         remote(QStringLiteral("b.mp3"))}),
        (QStringList{QStringLiteral("c.mp3"), QStringLiteral("a.mp3"), QStringLiteral("b.mp3")}));
    EXPECT_EQ(titles(),
              (QStringList{QStringLiteral("old.mp3"), QStringLiteral("c.mp3 (pending)"),
                           QStringLiteral("a.mp3 (pending)"), QStringLiteral("b.mp3 (pending)")}));

    QList<int> pending;
    // Each pass records pendingCount and then checks that exactly one more request exists, so the
    // next transfer starts only after the previous one lands. The counts trace 3 before c lands, 2
    // before a, 1 before b, and 0 after the loop.
    for (int i = 0; i < 3; ++i) {
        pending << manager.pendingCount();
        // Only the head transfers.
        EXPECT_EQ(source.requests.size(), i + 1);
        running().receive("data", 4);
        running().land();
    }
    pending << manager.pendingCount();

    EXPECT_EQ(pending, (QList<int>{3, 2, 1, 0}));
    // Each request is the remote pathDisplay: remote()'s default folder /Music plus the name.
    EXPECT_EQ(source.requests,
              (QStringList{QStringLiteral("/Music/c.mp3"), QStringLiteral("/Music/a.mp3"),
                           QStringLiteral("/Music/b.mp3")}));
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("old.mp3"), QStringLiteral("c.mp3"),
                                     QStringLiteral("a.mp3"), QStringLiteral("b.mp3")}));
    // Every row, including old.mp3, points at the local file of its title in Music.
    for (const TrackRef& track : manager.directoryContent())
        EXPECT_EQ(track->tracksURL,
                  QUrl::fromLocalFile(music() + u'/' + track->title.value_or(QString())));
    EXPECT_EQ(read(QStringLiteral("b.mp3")), QByteArray("data"));
    EXPECT_FALSE(manager.dropboxDownloading());
    // idle must fire at least once after the queue drains; the exact count is not pinned.
    EXPECT_GE(idle.size(), 1);
}

TEST_F(DownloadManagerTest, FilesThatCannotBeQueuedMakeNoRequestAndNoRow) {
    put(QStringLiteral("here.mp3"), "mine");
    const QString longest = QString(251, u'x') + QStringLiteral(".mp3"); // 255 bytes
    const QString nonAscii = QStringLiteral("Für Elise – 夜曲.mp3");
    const QStringList queued = manager.enqueue({
        remote(QStringLiteral("here.mp3")),                          // in Music already
        remote(QStringLiteral("twice.mp3"), QStringLiteral("/one")), // first of one name
        remote(QStringLiteral("twice.mp3"), QStringLiteral("/two")), // second of that name
        remote(QStringLiteral("a/b.mp3")),                           // leaves the folder
        remote(QStringLiteral("..")),                                // so does this
        remote(QString()),                                           // no name
        remote(longest),
        remote(nonAscii),
    });
    // Only the first twice.mp3 is kept. here.mp3 is refused because Music already has that name,
    // and the path-like and empty names are refused outright.
    EXPECT_EQ(queued, (QStringList{QStringLiteral("twice.mp3"), longest, nonAscii}));
    EXPECT_EQ(manager.pendingCount(), 3);

    // The queued ones land under their own names; the temporary name never grew with them.
    while (test::ScriptedTransfer* transfer = source.running()) {
        // The temporary name, taken as the last path segment, stays under 40 characters even while
        // the target name is 255 bytes long.
        EXPECT_LT(transfer->tempPath().section(u'/', -1).size(), 40);
        transfer->receive("sound", 5);
        transfer->land();
        // Stops once the manager has no selected titles left, so a spent transfer is not driven
        // again.
        if (manager.dropboxSelectedTitlesArray().isEmpty())
            break;
    }
    // The kept twice.mp3 is requested from its own folder /one, which shows the request uses the
    // remote path and not the Music folder.
    EXPECT_EQ(source.requests,
              (QStringList{QStringLiteral("/one/twice.mp3"), QStringLiteral("/Music/") + longest,
                           QStringLiteral("/Music/") + nonAscii}));
    // The file already in Music keeps its own contents.
    EXPECT_EQ(read(QStringLiteral("here.mp3")), QByteArray("mine"));
    EXPECT_EQ(read(longest), QByteArray("sound"));
    EXPECT_EQ(read(nonAscii), QByteArray("sound"));
    EXPECT_EQ(manager.pendingCount(), 0);
}

TEST_F(DownloadManagerTest, TheBarNeverMovesBackAndAnUnknownLengthIsIndeterminate) {
    const QString name = QStringLiteral("a.mp3");
    manager.enqueue({remote(name), remote(QStringLiteral("empty.mp3"))});
    // 5 of 10 bytes gives 0.5.
    running().receive("12345", 10);
    EXPECT_DOUBLE_EQ(manager.progress(name), 0.5);
    // A report of 2 of 10 after 5 of 10 must leave the fraction at 0.5.
    Q_EMIT running().progress(2, 10); // a late, lower report
    EXPECT_DOUBLE_EQ(manager.progress(name), 0.5);
    // Five more bytes make 10 of 10, which gives 1.0.
    running().receive("67890", 10);
    EXPECT_DOUBLE_EQ(manager.progress(name), 1.0);
    // A whole length reported is not the end: the row stays pending until the file is there.
    EXPECT_EQ(manager.pendingCount(), 2);
    // Bytes go only to the temporary file until land renames it, so the final name does not exist
    // yet.
    EXPECT_FALSE(QFile::exists(music() + u'/' + name));
    running().land();

    // An empty file of unknown length: an indeterminate bar, then a complete row.
    Q_EMIT running().progress(0, -1);
    EXPECT_EQ(manager.progress(QStringLiteral("empty.mp3")), -1);
    // Landing a temporary file of zero bytes still gives a complete row and an empty file in
    // Music.
    running().land();
    EXPECT_EQ(titles(), (QStringList{name, QStringLiteral("empty.mp3")}));
    EXPECT_EQ(read(QStringLiteral("empty.mp3")), QByteArray());
}

TEST_F(DownloadManagerTest, AFailedTransferLeavesNoRowNoTemporaryFileAndTheQueueMovesOn) {
    // Captures log output so the warnings for each failure can be counted at the end.
    test::LogCapture log;
    manager.enqueue({remote(QStringLiteral("a.mp3")), remote(QStringLiteral("b.mp3")),
                     remote(QStringLiteral("c.mp3"))});
    running().receive("half", 8);
    // When the head fails, its row, its queue entries and its source entry all go, and b's request
    // starts at once.
    running().fail(QStringLiteral("The connection was reset"));

    EXPECT_EQ(manager.dropboxSelectedTitlesArray(),
              (QStringList{QStringLiteral("b.mp3"), QStringLiteral("c.mp3")}));
    EXPECT_EQ(manager.dropboxSelectedFilesArray().size(), 2);
    EXPECT_FALSE(manager.fileSourceArray().contains(QStringLiteral("a.mp3")));
    EXPECT_EQ(titles(),
              (QStringList{QStringLiteral("b.mp3 (pending)"), QStringLiteral("c.mp3 (pending)")}));
    EXPECT_EQ(source.requests.last(), QStringLiteral("/Music/b.mp3"));

    // A file of b's name arrives meanwhile: b's download gives way and leaves it alone.
    put(QStringLiteral("b.mp3"), "theirs");
    running().receive("ours", 4);
    running().land();
    EXPECT_EQ(read(QStringLiteral("b.mp3")), QByteArray("theirs"));
    EXPECT_EQ(manager.dropboxSelectedTitlesArray(), QStringList{QStringLiteral("c.mp3")});
    // c fails as well, so Music is left with only the planted b.mp3 and no temporary files, hidden
    // ones included.
    running().fail(QStringLiteral("gone"));

    EXPECT_EQ(manager.pendingCount(), 0);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("b.mp3")});
    const QStringList errors = log.messages(QStringLiteral("tonewell.import"), QtWarningMsg);
    EXPECT_TRUE(errors.contains(QStringLiteral("ERROR:The connection was reset")))
        << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("ERROR:gone")));
    // Three failures are logged: the reset, the refused rename of b, and "gone". Only the first
    // and last texts are fixed, because the rename's text comes from strerror.
    EXPECT_EQ(errors.filter(QStringLiteral("ERROR:")).size(), 3);
}

TEST_F(DownloadManagerTest, CancelRemovesOnlyOurTemporaryFile) {
    manager.enqueue({remote(QStringLiteral("a.mp3")), remote(QStringLiteral("b.mp3")),
                     remote(QStringLiteral("c.mp3"))});
    running().receive("partial", 100);
    // Held by QPointer so the check below stays valid if the transfer is deleted on cancel.
    QPointer<test::ScriptedTransfer> first = source.running();
    // A file of the same name came in by another road while a's download ran.
    put(QStringLiteral("a.mp3"), "uploaded");

    // Cancelling the running download returns true and starts b.
    EXPECT_TRUE(manager.cancelDownload(QStringLiteral("a.mp3")));
    // Passes if the transfer no longer exists or if it saw cancel().
    EXPECT_TRUE(!first || first->cancelled());
    // Cancel removes only the transfer's own temporary file; the a.mp3 planted meanwhile stays.
    EXPECT_EQ(read(QStringLiteral("a.mp3")), QByteArray("uploaded"));
    EXPECT_EQ(source.requests.last(), QStringLiteral("/Music/b.mp3"));

    // A waiting download only leaves the queue; the running one goes on.
    EXPECT_TRUE(manager.cancelDownload(QStringLiteral("c.mp3")));
    EXPECT_FALSE(running().cancelled());
    EXPECT_EQ(manager.dropboxSelectedTitlesArray(), QStringList{QStringLiteral("b.mp3")});
    // A second cancel of the same name finds nothing and returns false.
    EXPECT_FALSE(manager.cancelDownload(QStringLiteral("c.mp3")));
    running().land();

    // c was never requested, so there are just two requests: a and b.
    EXPECT_EQ(source.requests.size(), 2);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("a.mp3"), QStringLiteral("b.mp3")}));
    EXPECT_EQ(manager.pendingCount(), 0);
}

TEST_F(DownloadManagerTest, TheListSkipsFoldersAndOurTemporaryFilesAndLaunchRemovesStaleOnes) {
    put(QStringLiteral("song.mp3"));
    // A directory with an audio extension must still be left out of the list.
    ASSERT_TRUE(QDir(music()).mkdir(QStringLiteral("Album.mp3")));
    // A live writer's file (locked, this process) and a crashed one's (no such process).
    const auto live = TemporaryFile::create(FileName::encodeToStd(music()));
    ASSERT_TRUE(live);
    // Every PID is below pid_max, so a .part name that carries this value belongs to no running
    // process.
    QFile pidMax(QStringLiteral("/proc/sys/kernel/pid_max"));
    ASSERT_TRUE(pidMax.open(QIODevice::ReadOnly));
    const QString stale =
        QStringLiteral(".tonewell-%1-abc123.part").arg(pidMax.readAll().trimmed().toLong());
    put(stale);

    // A new manager on the same folder stands for a launch; its constructor's scan is what is
    // checked.
    DownloadManager launched(directories);
    EXPECT_EQ(launched.directoryContent().size(), 1);
    EXPECT_EQ(launched.directoryContent().value(0)->title, QStringLiteral("song.mp3"));
    EXPECT_FALSE(entries().contains(stale));
    // The live writer's file survives the launch's cleanup.
    EXPECT_TRUE(QFile::exists(FileName::decode(QByteArray::fromStdString(live->path()))));
}

TEST_F(DownloadManagerTest, AFileThatArrivesByAnotherRoadIsListedOnceBeforeTheQueuedOnes) {
    manager.enqueue({remote(QStringLiteral("q.mp3"))});
    put(QStringLiteral("up.mp3"));
    // Adding the same file twice and then reloading must still leave one up.mp3 row, and a name
    // with no file behind it adds nothing.
    manager.addLocalFile(QStringLiteral("up.mp3"));
    const TrackRef added = manager.directoryContent().value(0);
    manager.addLocalFile(QStringLiteral("up.mp3"));
    manager.loadDirectoryFiles();
    manager.addLocalFile(QStringLiteral("nothing-there.mp3"));

    EXPECT_EQ(titles(), (QStringList{QStringLiteral("up.mp3"), QStringLiteral("q.mp3 (pending)")}));
    // The track is kept through a rebuild: the player may hold it.
    EXPECT_EQ(manager.directoryContent().value(0), added);
    // playableTracks leaves out the pending q.mp3.
    EXPECT_EQ(manager.playableTracks(), QList<TrackRef>{added});
}

} // namespace
} // namespace tonewell
