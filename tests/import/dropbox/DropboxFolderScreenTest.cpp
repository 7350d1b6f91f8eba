/*
 * Drives DropboxFolderScreen against a FakeDropbox server. Each test seeds the fake's folder tree,
 * opens a screen on a path and waits for its listing to finish, then checks rows, selection,
 * downloads or alerts. The fixture builds its members in declaration order: a temporary home, the
 * fake, a file secret store under the home, and a directory and download manager rooted in its
 * Documents folder. SetUp then creates a client configured from an environment that points at the
 * fake. It stores a token the fake issued so the client counts as signed in, and makes that client
 * the download manager's source.
 */
#include "ui/DropboxFolderScreen.h"

#include "FakeDropbox.h"
#include "import/DownloadManager.h"
#include "platform/secrets/SecretStore.h"
#include "store/DirectoryManager.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

namespace tonewell {
namespace {

using test::FakeDropbox;

class DropboxFolderScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A default QProcessEnvironment is empty, so only the fake's variables reach DropboxConfig
        // and nothing from the real process environment leaks in.
        QProcessEnvironment env;
        m_fake.addTo(env);
        m_client = std::make_unique<DropboxClient>(DropboxConfig::fromEnvironment(env), *m_secrets);
        const QJsonObject issued = m_fake.issueTokens();
        DropboxTokens tokens;
        tokens.accessToken = issued.value(QStringLiteral("access_token")).toString();
        // Only the access token is copied. A fatal failure here stops the test body from running
        // with a client that holds no token.
        ASSERT_TRUE(m_client->storeTokens(tokens));
        // Downloads go through the same client, so they hit the same fake with the same token.
        m_downloads.setDownloadSource(m_client.get());
    }
    std::unique_ptr<DropboxFolderScreen> open(const QString& path) {
        // The title is the last path segment, so "/Songs" gives "Songs". The empty root path gives
        // an empty title, which the download test expects the screen to show as "Dropbox".
        auto screen = std::make_unique<DropboxFolderScreen>(*m_client, m_downloads, path,
                                                            path.section(u'/', -1));
        // The listing arrives asynchronously, so rows are only final once loading() clears. A
        // timeout only records a failure, and the screen is still returned.
        EXPECT_TRUE(test::waitUntil([&] { return !screen->loading(); }, 20000));
        return screen;
    }
    QStringList names(const DropboxFolderScreen& screen) const {
        // Reads NameRole row by row, so comparisons check the exact order as well as the names.
        QStringList all;
        for (int row = 0; row < screen.rowCount(); ++row)
            all << screen.data(screen.index(row), DropboxFolderScreen::NameRole).toString();
        return all;
    }

    QTemporaryDir m_home;
    FakeDropbox m_fake;
    std::unique_ptr<secrets::SecretStore> m_secrets =
        secrets::createFileSecretStore(m_home.filePath(QStringLiteral("config")));
    DirectoryManager m_directories{m_home.filePath(QStringLiteral("Documents"))};
    DownloadManager m_downloads{m_directories};
    std::unique_ptr<DropboxClient> m_client;
};

TEST_F(DropboxFolderScreenTest, ListsFoldersThenAudioOfAnyCaseAndTicksOnlyFiles) {
    // Folders come first, then audio files whatever the extension's case, while c.jpg is left out.
    // Row 0 is therefore the folder Live.
    m_fake.addFolder(QStringLiteral("Songs/Live"));
    for (const char* name : {"a.MP3", "b.mp3", "c.jpg"})
        m_fake.addFile(QStringLiteral("Songs/") + QString::fromUtf8(name), 100);
    auto screen = open(QStringLiteral("/Songs"));
    EXPECT_EQ(names(*screen), (QStringList{QStringLiteral("Live"), QStringLiteral("a.MP3"),
                                           QStringLiteral("b.mp3")}));
    EXPECT_EQ(screen->title(), QStringLiteral("Songs"));
    EXPECT_FALSE(screen->emptyViewVisible());

    screen->toggle(0); // a folder cannot be ticked
    EXPECT_FALSE(screen->downloadEnabled());
    screen->selectAll();
    EXPECT_EQ(screen->selectAllText(), QStringLiteral("Deselect All"));
    EXPECT_TRUE(screen->downloadEnabled());
    screen->toggle(2); // untick b.mp3
    EXPECT_EQ(screen->selectAllText(), QStringLiteral("Select All"));
    screen->selectAll(); // ticks every file again
    EXPECT_EQ(screen->selectedArray().size(), 2);
    // With every file ticked, selectAll clears the selection, matching the "Deselect All" label.
    screen->selectAll();
    EXPECT_TRUE(screen->selectedArray().isEmpty());
    EXPECT_FALSE(screen->downloadEnabled());
}

TEST_F(DropboxFolderScreenTest, FolderOfOnlyFoldersKeepsSelectAllOffAndHidesTheEmptyView) {
    m_fake.addFolder(QStringLiteral("Only/One"));
    m_fake.addFolder(QStringLiteral("Only/Two"));
    auto screen = open(QStringLiteral("/Only"));
    EXPECT_EQ(names(*screen), (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));
    EXPECT_FALSE(screen->selectAllEnabled());
    EXPECT_FALSE(screen->emptyViewVisible());
    // openFolder hands back a new screen that the caller owns. Row 1 is "Two", an empty folder.
    std::unique_ptr<DropboxFolderScreen> child(screen->openFolder(1));
    ASSERT_TRUE(child);
    EXPECT_EQ(child->path(), QStringLiteral("/Only/Two"));
    EXPECT_TRUE(test::waitUntil([&] { return !child->loading(); }, 20000));
    // A folder with nothing in it shows the empty view, unlike a folder that holds only
    // subfolders.
    EXPECT_TRUE(child->emptyViewVisible());
}

TEST_F(DropboxFolderScreenTest, DownloadQueuesTheTickedFilesButNotNamesInMusic) {
    m_fake.addFile(QStringLiteral("a.mp3"), 100);
    m_fake.addFile(QStringLiteral("b.mp3"), 100);
    // An empty a.mp3 already in the local folder makes that name taken, so download() must skip it
    // and queue only b.mp3.
    QFile existing(m_downloads.localPath() + QStringLiteral("/a.mp3"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    auto screen = open(QString());
    EXPECT_EQ(screen->title(), QStringLiteral("Dropbox"));
    int dismissed = 0;
    // download() is expected to emit dismissed exactly once before it returns.
    QObject::connect(screen.get(), &DropboxFolderScreen::dismissed, [&] { ++dismissed; });
    screen->selectAll();
    EXPECT_EQ(screen->download(), QStringList{QStringLiteral("b.mp3")});
    EXPECT_EQ(dismissed, 1);
    // The file itself arrives later through the download manager, so the test polls for it.
    EXPECT_TRUE(test::waitUntil(
        [&] { return QFile::exists(m_downloads.localPath() + QStringLiteral("/b.mp3")); }, 20000));
}

TEST_F(DropboxFolderScreenTest, ListingWithoutResultStopsAndSaysNetworkIssues) {
    // With this switch the fake answers a listing without its entries. The screen must still stop
    // loading and raise the network alert.
    m_fake.control({{QStringLiteral("no_entries"), true}});
    auto screen = open(QString());
    EXPECT_FALSE(screen->loading());
    EXPECT_EQ(screen->alertTitle(), QStringLiteral("Network Issues"));
    EXPECT_EQ(screen->alertMessage(),
              QStringLiteral("Please check your internet connection and try again."));
}

} // namespace
} // namespace tonewell
