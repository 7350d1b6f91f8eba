/*
 * Tests that drive the Wi-Fi Sync page through the window fixture. Each opens the page, waits for
 * the screen's server to report running, then closes the page and expects the server to stop. The
 * address label is checked against the default route and the server's port. One test uploads a
 * file with curl over loopback, lists the staging folder in the staged-files screen and moves the
 * ticked file into the music folder. Another opens the page from the import menu; when the system
 * has no route out, it expects a network alert instead. Each test sets TONEWELL_WIFI_PORT to 0 so
 * the server binds any free port.
 */
#include "WindowFixture.h"
#include "platform/net/Reachability.h"
#include "ui/StagedFilesScreen.h"
#include "ui/WifiSyncScreen.h"
#include "wifisync/ServerAddress.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

namespace tonewell {
namespace {

using test::WindowTest;

// Staging folder under the fixture's temporary home: uploads land here, and folders made here
// appear in the staged-files list.
QString stagingFolder(const QTemporaryDir& home) {
    return home.path() + QStringLiteral("/data/Documents/WifiSync");
}

/// Opens Wi-Fi Sync the way the Downloads tab's import menu does.
void openWifiSync(QQuickWindow* window) {
    QObject* downloads = window->findChild<QObject*>(QStringLiteral("downloadsPage"));
    ASSERT_TRUE(downloads);
    // The signal is looked up by signature. If the Downloads page declares wifiSyncRequested,
    // emitting it follows the import menu's own path; otherwise the Wi-Fi Sync page is opened
    // directly.
    if (downloads->metaObject()->indexOfSignal("wifiSyncRequested()") >= 0) {
        QMetaObject::invokeMethod(downloads, "wifiSyncRequested");
    } else {
        QObject* page = window->findChild<QObject*>(QStringLiteral("wifiSyncPage"));
        ASSERT_TRUE(page);
        QMetaObject::invokeMethod(page, "open");
    }
}

TEST_F(WindowTest, WifiSyncServesWhileShownAndMovesWhatArrived) {
    qputenv("TONEWELL_WIFI_PORT", "0"); // any free port: other tests may hold 8080
    openWifiSync(window);
    WifiSyncScreen* screen = context->wifiSync();
    ASSERT_TRUE(test::waitUntil(
        [&] { return item("wifiSyncAddress") && item("wifiSyncAddress")->isVisible(); }, 5000));
    ASSERT_TRUE(screen->running()) << screen->failure().toStdString();
    // An empty route leaves nothing to advertise, so the label must show the warning text in the
    // warning colour instead of a white address built from route and port.
    const QString route = wifisync::defaultRouteAddress();
    const QString expected = route.isEmpty()
                                 ? QStringLiteral("No Wi-Fi Connection")
                                 : QStringLiteral("http://%1:%2/").arg(route).arg(screen->port());
    EXPECT_EQ(item("wifiSyncAddress")->property("text").toString(), expected);
    EXPECT_EQ(item("wifiSyncAddress")->property("color").value<QColor>(),
              route.isEmpty() ? QColor::fromRgbF(0.96f, 0.08f, 0.22f) : QColor(Qt::white));

    // A browser's upload, on loopback.
    const QString upload = home.filePath(QStringLiteral("song.mp3"));
    {
        QFile file(upload);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'm'));
    }
    // curl posts the file as the multipart field files[] with path=/, as a browser form would.
    // With -f an HTTP error becomes a non-zero exit, which the assert below reports along with
    // curl's stderr.
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sSf"), QStringLiteral("-F"), QStringLiteral("files[]=@") + upload,
                QStringLiteral("-F"), QStringLiteral("path=/"),
                QStringLiteral("http://127.0.0.1:%1/upload").arg(screen->port())});
    ASSERT_TRUE(curl.waitForFinished(30000));
    ASSERT_EQ(curl.exitCode(), 0) << curl.readAllStandardError().toStdString();
    // A folder is made by hand so the list holds a directory beside the file; the count of 1 after
    // Select All shows that only the file was ticked.
    QDir().mkpath(stagingFolder(home) + QStringLiteral("/Live.2019"));
    grab(QStringLiteral("wifi-sync-phone"));

    click("wifiSyncBrowse");
    // Rows are named after their entry, so this lookup stays null until the listing has loaded.
    ASSERT_TRUE(test::waitUntil([&] { return item("stagedFile_song.mp3") != nullptr; }, 5000));
    EXPECT_TRUE(item("stagedFile_Live.2019"));
    click("stagedFilesSelectAll");
    EXPECT_EQ(context->stagedFiles()->tickedCount(), 1);
    grab(QStringLiteral("wifi-sync-files-phone"));

    click("stagedFilesMove");
    ASSERT_TRUE(opened("stagedFilesAlert"));
    EXPECT_EQ(item("stagedFilesAlertText")->property("text").toString(),
              QStringLiteral("Added to Downloads."));
    QMetaObject::invokeMethod(window->findChild<QObject*>(QStringLiteral("stagedFilesAlert")),
                              "accept");
    // Its OK closes the files and Wi-Fi Sync, whose server stops.
    EXPECT_TRUE(test::waitUntil([&] { return !item("wifiSyncAddress")->isVisible(); }, 5000));
    EXPECT_FALSE(screen->running());
    EXPECT_EQ(screen->addressText(), QStringLiteral("Session Cancelled"));
    // The file must exist in the music folder and be gone from staging, so the move leaves no copy
    // behind.
    EXPECT_TRUE(QFile::exists(home.path() + QStringLiteral("/data/Documents/Music/song.mp3")));
    EXPECT_FALSE(QFile::exists(stagingFolder(home) + QStringLiteral("/song.mp3")));
    qunsetenv("TONEWELL_WIFI_PORT");
}

TEST_F(WindowTest, WifiSyncOpensFromTheImportMenuWithItsAddress) {
    qputenv("TONEWELL_WIFI_PORT", "0");
    window->resize(1280, 800);
    // Waiting for the new width makes the tab click and the grab use the desktop layout.
    ASSERT_TRUE(test::waitUntil([&] { return window->width() == 1280; }, 5000));
    click("tab2");
    click("importFiles");
    ASSERT_TRUE(opened("importMenu"));
    QSignalSpy alerts(window->findChild<QObject*>(QStringLiteral("downloadsPage")),
                      SIGNAL(alertRequested(QString, QString)));
    click("importEntry2");
    QObject* menu = window->findChild<QObject*>(QStringLiteral("importMenu"));
    ASSERT_TRUE(test::waitUntil([&] { return !menu->property("visible").toBool(); }, 5000));
    // The entry asks the system's routes first, as the window does here.
    if (!net::createSystemReachability()->isReachable(QStringLiteral("www.dropbox.com"))) {
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0][0].toString(), QStringLiteral("Network Issues"));
        EXPECT_FALSE(context->wifiSync()->running());
        qunsetenv("TONEWELL_WIFI_PORT");
        return;
    }
    ASSERT_TRUE(test::waitUntil(
        [&] { return item("wifiSyncAddress") && item("wifiSyncAddress")->isVisible(); }, 5000));
    WifiSyncScreen* screen = context->wifiSync();
    ASSERT_TRUE(screen->running()) << screen->failure().toStdString();
    EXPECT_EQ(alerts.size(), 0);
    const QString route = wifisync::defaultRouteAddress();
    EXPECT_EQ(item("wifiSyncAddress")->property("text").toString(),
              route.isEmpty() ? QStringLiteral("No Wi-Fi Connection")
                              : QStringLiteral("http://%1:%2/").arg(route).arg(screen->port()));
    grab(QStringLiteral("wifi-sync-desktop"));
    click("wifiSyncCancel");
    EXPECT_TRUE(test::waitUntil([&] { return !screen->running(); }, 5000));
    qunsetenv("TONEWELL_WIFI_PORT");
}

// Cancel alone, with no upload, must both close the page and stop the server.
TEST_F(WindowTest, WifiSyncCancelStopsTheServer) {
    qputenv("TONEWELL_WIFI_PORT", "0");
    openWifiSync(window);
    ASSERT_TRUE(test::waitUntil([&] { return context->wifiSync()->running(); }, 5000));
    click("wifiSyncCancel");
    EXPECT_TRUE(test::waitUntil([&] { return !item("wifiSyncAddress")->isVisible(); }, 5000));
    EXPECT_FALSE(context->wifiSync()->running());
    qunsetenv("TONEWELL_WIFI_PORT");
}

} // namespace
} // namespace tonewell
