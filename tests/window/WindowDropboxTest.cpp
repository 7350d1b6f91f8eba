/*
 * Window tests for the Dropbox browser, pointed at a FakeDropbox through environment variables.
 * DropboxWindowTest leaves SetUp empty and launches the window in start(), because the fake's
 * variables and an optional saved sign-in must be in place before the window comes up; TearDown
 * closes the window and clears those variables. Small helpers wait for the page stack to stop
 * moving and for tick animations to finish, and look up items and popups in the visual tree. The
 * tests cover the sign-in page showing the fake's authorize address, folder pages ticking and
 * downloading into the queue, and a failed listing raising the Network Issues alert.
 */
#include "WindowFixture.h"
#include "import/DownloadManager.h"
#include "import/DropboxClient.h"
#include "import/dropbox/FakeDropbox.h"
#include "support/TestAudio.h"
#include "ui/DropboxFolderScreen.h"

#include <QDir>
#include <QFile>
#include <functional>

namespace tonewell {
namespace {

using test::FakeDropbox;

/// The window with its Dropbox pointed at the fake; `signedIn` keeps a sign-in before launch.
class DropboxWindowTest : public test::WindowTest {
protected:
    // Each test must call this first, since SetUp does nothing and the window is not up until
    // WindowTest::SetUp runs here.
    void start(bool signedIn) {
        // The fake fills an empty environment, and each entry is copied into this process with
        // qputenv so the window launched in-process reads the fake's settings.
        QProcessEnvironment env;
        fake.addTo(env);
        for (const QString& name : env.keys())
            qputenv(name.toUtf8().constData(), env.value(name).toUtf8());
        // A signed-in start writes the fake's freshly issued tokens to config/dropbox.token before
        // launch, readable and writable by the owner only.
        if (signedIn) {
            const QJsonObject issued = fake.issueTokens();
            DropboxTokens tokens;
            tokens.accessToken = issued.value(QStringLiteral("access_token")).toString();
            tokens.refreshToken = issued.value(QStringLiteral("refresh_token")).toString();
            QDir().mkpath(home.path() + QStringLiteral("/config"));
            QFile file(home.path() + QStringLiteral("/config/dropbox.token"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            file.write(tokens.toJson());
        }
        WindowTest::SetUp();
    }
    // Left empty so the fixture does not launch the window before start() has set up the
    // environment.
    void SetUp() override {}
    void TearDown() override {
        WindowTest::TearDown();
        // These five variables are unset so that later tests in the same process do not inherit
        // the fake's settings.
        for (const char* name : {"TONEWELL_DROPBOX_APP_KEY", "TONEWELL_DROPBOX_API_URL",
                                 "TONEWELL_DROPBOX_CONTENT_URL", "TONEWELL_DROPBOX_AUTH_URL",
                                 "TONEWELL_DROPBOX_REDIRECT_PORT"})
            qunsetenv(name);
    }
    void openDropbox() {
        QQuickItem* sheet = item("dropboxSheet");
        ASSERT_TRUE(sheet);
        // Set to false before opening; the sign-in test then reads the address from the page.
        sheet->setProperty("openBrowser", false);
        QMetaObject::invokeMethod(sheet, "open");
    }
    /// A pushed page slides in: it takes clicks where it stands once the stack is still.
    bool settled() {
        QQuickItem* stack = findItem(window->contentItem(), QStringLiteral("dropboxStack"));
        // The stack is busy while a page slides in; clicking before that would hit the wrong
        // place.
        return stack && !stack->property("busy").toBool();
    }
    /// The tick's check mark has grown to its full size (it animates in).
    bool tickDrawn(const char* name) {
        auto* indicator = item(name)->property("indicator").value<QQuickItem*>();
        return indicator && !indicator->childItems().isEmpty() &&
               indicator->childItems().first()->scale() == 1.0;
    }
    bool visible(const char* name) {
        QQuickItem* found = findItem(window->contentItem(), QString::fromLatin1(name));
        return found && found->isVisible();
    }
    /// A dialog (a popup, not an item) declared on a page the stack made: found as a QObject
    /// child of some item in the visual tree.
    QObject* popup(const char* name) {
        // A depth-first walk from the content item that checks only the direct QObject children of
        // each item, because a popup is not among childItems. It returns the first match found.
        std::function<QObject*(QQuickItem*)> search = [&](QQuickItem* at) -> QObject* {
            if (QObject* found =
                    at->findChild<QObject*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly))
                return found;
            for (QQuickItem* child : at->childItems())
                if (QObject* found = search(child))
                    return found;
            return nullptr;
        };
        return search(window->contentItem());
    }

    FakeDropbox fake;
};

TEST_F(DropboxWindowTest, SignInPageWaitsForTheBrowserWithTheAddressShown) {
    start(false);
    openDropbox();
    ASSERT_TRUE(test::waitUntil([&] { return visible("dropboxSignInPage"); }, 10000));
    grab(QStringLiteral("dropbox-signin-phone"));
    click("dropboxSignIn");
    ASSERT_TRUE(test::waitUntil([&] { return visible("dropboxSignInAddress"); }, 10000));
    EXPECT_TRUE(item("dropboxSignInAddress")
                    ->property("text")
                    .toString()
                    .startsWith(fake.url() + QStringLiteral("/oauth2/authorize?")));
    click("dropboxSignInCancel");
    EXPECT_FALSE(item("dropboxSheet")->isVisible());
    EXPECT_FALSE(context->dropbox()->waiting());
}

TEST_F(DropboxWindowTest, FolderPagesTickSelectAllAndDownloadIntoTheQueue) {
    // Songs holds a folder, two songs in mixed case and a picture; on its page the folder is row
    // 0, a.MP3 row 1, b.mp3 row 2, and the picture gets no row.
    fake.addFolder(QStringLiteral("Songs/Live"));
    const QByteArray a = fake.addFile(QStringLiteral("Songs/a.MP3"), 2000);
    fake.addFile(QStringLiteral("Songs/b.mp3"), 3000);
    fake.addFile(QStringLiteral("Songs/c.jpg"), 10);
    start(true);
    openDropbox();
    // The root lists the one folder; tapping it opens its page.
    ASSERT_TRUE(test::waitUntil([&] { return visible("dropboxRow_0") && settled(); }, 10000));
    EXPECT_EQ(item("dropboxTitle")->property("text").toString(), QStringLiteral("Dropbox"));
    click("dropboxRow_0");
    ASSERT_TRUE(test::waitUntil([&] { return visible("dropboxRow1_2") && settled(); }, 10000));
    EXPECT_EQ(item("dropboxTitle1")->property("text").toString(), QStringLiteral("Songs"));
    EXPECT_FALSE(findItem(window->contentItem(), QStringLiteral("dropboxRow1_3")))
        << "c.jpg is not listed";
    EXPECT_EQ(item("dropboxRow1_1")->property("name").toString(), QStringLiteral("a.MP3"));
    // Download stays disabled until something is ticked.
    EXPECT_FALSE(item("dropboxDownload1")->isEnabled());

    click("dropboxTick1_1"); // a.MP3
    EXPECT_TRUE(item("dropboxDownload1")->isEnabled());
    EXPECT_EQ(item("dropboxSelectAll1")->property("text").toString(), QStringLiteral("Select All"));
    // With every song ticked, the label turns to Deselect All; unticking one turns it back, and
    // the next click ticks both again.
    click("dropboxSelectAll1");
    EXPECT_EQ(item("dropboxSelectAll1")->property("text").toString(),
              QStringLiteral("Deselect All"));
    click("dropboxTick1_2"); // untick b.mp3: not all ticked any more
    EXPECT_EQ(item("dropboxSelectAll1")->property("text").toString(), QStringLiteral("Select All"));
    click("dropboxSelectAll1");
    ASSERT_TRUE(test::waitUntil(
        [&] { return tickDrawn("dropboxTick1_1") && tickDrawn("dropboxTick1_2"); }, 5000));
    grab(QStringLiteral("dropbox-files-phone"));
    window->resize(1280, 800);
    // The footer moves up once the window has its new height.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Both the window's new size and the button's bottom edge inside 800 are checked,
            // because the layout catches up after the resize.
            QQuickItem* download = item("dropboxDownload1");
            return window->width() == 1280 && window->height() == 800 &&
                   download->mapToScene(QPointF(0, download->height())).y() <= 800;
        },
        5000));
    grab(QStringLiteral("dropbox-files-desktop"));

    // Download closes the sheet and hands the ticked files to the download queue.
    click("dropboxDownload1");
    EXPECT_FALSE(item("dropboxSheet")->isVisible());
    const QString music = app->downloads().localPath();
    // Waits until both files are present and the manager reports no Dropbox download still
    // running.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return QFile::exists(music + QStringLiteral("/a.MP3")) &&
                   QFile::exists(music + QStringLiteral("/b.mp3")) &&
                   !app->downloads().dropboxDownloading();
        },
        30000));
    QFile landed(music + QStringLiteral("/a.MP3"));
    ASSERT_TRUE(landed.open(QIODevice::ReadOnly));
    // The landed bytes must equal what the fake served for a.MP3.
    EXPECT_TRUE(landed.readAll() == a);
}

TEST_F(DropboxWindowTest, FailedListingShowsNetworkIssues) {
    // Switches the fake so the folder listing fails once the window asks for it.
    fake.control({{QStringLiteral("no_entries"), true}});
    start(true);
    openDropbox();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Looked up again on each poll, because the page holding the dialog is made only after
            // the sheet opens.
            QObject* alert = popup("dropboxAlert");
            return alert && alert->property("opened").toBool();
        },
        10000));
    QObject* alert = popup("dropboxAlert");
    EXPECT_EQ(alert->property("title").toString(), QStringLiteral("Network Issues"));
    EXPECT_EQ(item("dropboxAlertMessage")->property("text").toString(),
              QStringLiteral("Please check your internet connection and try again."));
    // Its OK closes the browser.
    QMetaObject::invokeMethod(alert, "accept");
    EXPECT_TRUE(test::waitUntil([&] { return !item("dropboxSheet")->isVisible(); }, 5000));
}

} // namespace
} // namespace tonewell
