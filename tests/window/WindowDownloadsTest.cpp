/*
 * Drives the Downloads tab of the running window through the WindowTest fixture: items are looked
 * up by object name, clicked, polled with waitUntil and grabbed as screenshots. The first test
 * pairs one imported local file with three remote downloads from a ScriptedDownloadSource, so the
 * test decides when bytes arrive and when each transfer lands. Along the way it checks the
 * progress bars, cancelling a waiting download, the tab badge, the bar for an unknown length, and
 * the row turning back into a playable file. The second test ticks rows in edit mode and deletes
 * them after the confirmation dialog, then checks the files on disk. The third lists the import
 * menu's entries and checks that the Dropbox entry either asks for Dropbox or raises a network
 * alert, depending on whether the system can reach it.
 */
#include "import/DownloadManager.h"
#include "import/downloads/ScriptedDownloadSource.h"
#include "platform/net/Reachability.h"
#include "ui/DownloadsScreen.h"
#include "window/WindowFixture.h"

#include <QFile>
#include <QSignalSpy>

namespace tonewell {
namespace {

using test::WindowTest;

TEST_F(WindowTest, DownloadsShowsQueuedRowsWithTheirBarsCancelAndTheTabsBadge) {
    // The test drives the running transfer itself through source.running(), and source.requests
    // counts the transfers the manager has asked for.
    test::ScriptedDownloadSource source;
    app->downloads().setDownloadSource(&source);
    const QString song = home.filePath(QStringLiteral("Alpha.wav"));
    test::writeWav(song, {44100, 2}, test::sine({44100, 2}, 2.0, 440, 0.2));
    QStringList refused;
    // importFiles is called by name through the meta-object system; it returns the URLs it
    // refused, so an empty list means the file was taken.
    QMetaObject::invokeMethod(context.get(), "importFiles", Q_RETURN_ARG(QStringList, refused),
                              Q_ARG(QList<QUrl>, {QUrl::fromLocalFile(song)}));
    EXPECT_EQ(refused, QStringList());
    // With the imported file at row 0, these three become rows 1 to 3, which gives the four rows
    // awaited below.
    app->downloads().enqueue({test::remote(QStringLiteral("Beta.mp3")),
                              test::remote(QStringLiteral("Gamma.mp3")),
                              test::remote(QStringLiteral("Delta.mp3"))});
    click("tab2");
    QQuickItem* files = item("musicFileList");
    ASSERT_TRUE(test::waitUntil([&] { return files->property("count").toInt() == 4; }, 5000));

    // Half of the announced length arrives, which the bar below must show as 0.5.
    source.running()->receive("12345", 10);
    ASSERT_TRUE(test::waitUntil([&] { return item("musicFileProgress1"); }, 5000));
    EXPECT_TRUE(item("musicFileProgress1")->isVisible());
    EXPECT_DOUBLE_EQ(item("musicFileProgress1")->property("value").toDouble(), 0.5);
    EXPECT_FALSE(item("musicFileMenu1")->isVisible()) << "a download has no menu yet";
    // Row 0 is a finished file, so it has no bar.
    EXPECT_FALSE(item("musicFileProgress0")->isVisible());
    EXPECT_TRUE(item("downloadsBadge")->isVisible());
    // The badge counts the three downloads not yet finished.
    EXPECT_EQ(item("downloadsBadge")->property("text").toString(), QStringLiteral("3"));

    // A waiting download leaves the queue from its cancel button.
    click("cancelDownload3");
    // Cancelling row 3 (Delta) drops it from the list and the badge. Only the running download has
    // been asked of the source, so requests stays at 1.
    ASSERT_TRUE(test::waitUntil([&] { return files->property("count").toInt() == 3; }, 5000));
    EXPECT_EQ(item("downloadsBadge")->property("text").toString(), QStringLiteral("2"));
    EXPECT_EQ(source.requests.size(), 1);

    // The next one's length is unknown: its bar has no end.
    source.running()->land();
    Q_EMIT source.running()->progress(100, -1);
    ASSERT_TRUE(test::waitUntil(
        [&] { return item("musicFileProgress2")->property("indeterminate").toBool(); }, 5000));
    EXPECT_EQ(item("downloadsBadge")->property("text").toString(), QStringLiteral("1"));
    grab(QStringLiteral("downloads-phone"));
    // A desktop-sized window gives the second screenshot of the same state.
    window->resize(1280, 800);
    grab(QStringLiteral("downloads-desktop"));

    source.running()->land();
    // The badge hides once no download remains.
    ASSERT_TRUE(test::waitUntil([&] { return !item("downloadsBadge")->isVisible(); }, 5000));
    // The row came back as a file's row, with its menu.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // findItem may return null while the row is being rebuilt, so it is checked before
            // isVisible.
            QQuickItem* menu = findItem(window->contentItem(), QStringLiteral("musicFileMenu2"));
            return menu && menu->isVisible();
        },
        5000));
    click("musicFile2");
    // Clicking the finished row plays it, with the file name as the title.
    EXPECT_EQ(app->player().title(), QStringLiteral("Gamma.mp3"));
}

TEST_F(WindowTest, TheEditBarDeletesTheTickedFilesAfterItsConfirmation) {
    QList<QUrl> songs;
    // Three one-second tones give three rows to tick from.
    for (const char* name : {"Alpha.wav", "Beta.wav", "Gamma.wav"}) {
        const QString path = home.filePath(QString::fromLatin1(name));
        test::writeWav(path, {44100, 2}, test::sine({44100, 2}, 1.0, 440, 0.2));
        songs << QUrl::fromLocalFile(path);
    }
    QStringList refused;
    QMetaObject::invokeMethod(context.get(), "importFiles", Q_RETURN_ARG(QStringList, refused),
                              Q_ARG(QList<QUrl>, songs));
    ASSERT_EQ(refused, QStringList());
    click("tab2");
    QQuickItem* files = item("musicFileList");
    ASSERT_TRUE(test::waitUntil([&] { return files->property("count").toInt() == 3; }, 5000));

    EXPECT_FALSE(item("downloadsEditBar")->isVisible());
    click("downloadsEdit");
    ASSERT_TRUE(test::waitUntil([&] { return item("downloadsEditBar")->isVisible(); }, 5000));
    EXPECT_EQ(item("downloadsEdit")->property("text").toString(), QStringLiteral("Done"));
    // Delete stays disabled while nothing is ticked.
    EXPECT_FALSE(item("downloadsDeleteSelected")->isEnabled());
    click("musicFile0"); // a tap in edit mode ticks
    click("musicFileTick2");
    EXPECT_TRUE(item("musicFileTick0")->property("checked").toBool());
    EXPECT_FALSE(item("musicFileTick1")->property("checked").toBool());
    EXPECT_TRUE(item("musicFileTick2")->property("checked").toBool());
    EXPECT_EQ(app->player().title(), QString()) << "nothing plays from edit mode";
    // The check marks grow in before the picture is taken.
    const auto drawn = [&](const char* name) {
        auto* indicator = item(name)->property("indicator").value<QQuickItem*>();
        return indicator && !indicator->childItems().isEmpty() &&
               indicator->childItems().first()->scale() == 1.0;
    };
    ASSERT_TRUE(
        test::waitUntil([&] { return drawn("musicFileTick0") && drawn("musicFileTick2"); }, 5000));
    grab(QStringLiteral("downloads-edit-phone"));

    click("downloadsDeleteSelected");
    ASSERT_TRUE(opened("deleteSongDialog"));
    EXPECT_EQ(item("deleteSongMessage")->property("text").toString(),
              QStringLiteral("Are you sure to delete this song? This cannot be undone."));
    // Button 0 confirms the deletion; the list should drop to the one unticked row.
    click("deleteSongButton0");
    ASSERT_TRUE(test::waitUntil([&] { return files->property("count").toInt() == 1; }, 5000));
    // The files are checked on disk in the downloads folder: only Beta, the unticked row, remains.
    const QString music = app->downloads().localPath();
    EXPECT_FALSE(QFile::exists(music + QStringLiteral("/Alpha.wav")));
    EXPECT_TRUE(QFile::exists(music + QStringLiteral("/Beta.wav")));
    EXPECT_FALSE(QFile::exists(music + QStringLiteral("/Gamma.wav")));
}

TEST_F(WindowTest, TheImportMenuOffersItsThreeWaysInAndSaysWhenTheNetworkIsDown) {
    click("tab2");
    // With nothing imported, the empty placeholder shows.
    EXPECT_TRUE(item("downloadsEmpty")->isVisible());
    click("importFiles");
    ASSERT_TRUE(opened("importMenu"));
    QStringList entries;
    for (const char* name : {"importEntry0", "importEntry1", "importEntry2"})
        entries << item(name)->property("text").toString();
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Dropbox"), QStringLiteral("Files"),
                                    QStringLiteral("Wi-Fi Sync")}));
    grab(QStringLiteral("downloads-import-menu-phone"));

    QObject* page = window->findChild<QObject*>(QStringLiteral("downloadsPage"));
    ASSERT_TRUE(page);
    // Both page signals are watched so the test can tell which way the Dropbox entry went.
    QSignalSpy dropbox(page, SIGNAL(dropboxRequested()));
    QSignalSpy alerts(page, SIGNAL(alertRequested(QString, QString)));
    click("importEntry0");
    // The window asks the system's routes, as the test does here.
    if (net::createSystemReachability()->isReachable(QStringLiteral("www.dropbox.com"))) {
        EXPECT_EQ(dropbox.size(), 1);
        EXPECT_EQ(alerts.size(), 0);
    } else {
        EXPECT_EQ(dropbox.size(), 0);
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0][0].toString(), QStringLiteral("Network Issues"));
        EXPECT_EQ(alerts[0][1].toString(),
                  QStringLiteral("Please check your internet connection and try again."));
    }
}

} // namespace
} // namespace tonewell
