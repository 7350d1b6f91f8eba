/*
 * Runs the built tonewell binary's dropbox subcommand as a child process against the fake server
 * and checks its exit status, output and error text. Each run gets the system environment with a
 * temporary home, null audio output, a session bus address that leads nowhere so the sign-in is
 * kept in the token file, and the fake's address. signIn writes tokens straight into the file
 * secret store under that home, which the child then reads. The tests cover actions without a
 * sign-in, listing across pages, fetching with refusals, cancelling with SIGINT, and logging in
 * and out.
 */
#include "FakeDropbox.h"
#include "import/DropboxClient.h"
#include "platform/secrets/SecretStore.h"
#include "support/TestAudio.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tonewell {
namespace {

using test::FakeDropbox;

struct CommandRun {
    // -1 until an exit code is read.
    int status = -1;
    QString out;
    QString err;
};

class DropboxCommandTest : public ::testing::Test {
protected:
    QProcessEnvironment environment() const {
        // Starts from the system environment so the child still finds its libraries and paths,
        // then overrides what the tests control.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TONEWELL_HOME"), m_home.path());
        env.insert(QStringLiteral("TONEWELL_AUDIO_OUTPUT"), QStringLiteral("null"));
        // No Secret Service here: the sign-in is kept in the token file.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=/nonexistent/tonewell-test-bus"));
        m_fake.addTo(env);
        return env;
    }
    void start(QProcess& process, const QStringList& args) const {
        process.setProcessEnvironment(environment());
        // The binary path comes from the TONEWELL_BINARY_DIR macro set at build time.
        process.start(QStringLiteral(TONEWELL_BINARY_DIR "/src/app/tonewell"),
                      QStringList{QStringLiteral("dropbox")} + args);
        ASSERT_TRUE(process.waitForStarted(5000));
        // Closing stdin means the child gets end-of-file at once if it reads from it.
        process.closeWriteChannel();
    }
    CommandRun run(const QStringList& args) const {
        QProcess process;
        start(process, args);
        // A timeout is recorded, and the exit code and output are still read as they stand.
        EXPECT_TRUE(process.waitForFinished(60000)) << args.join(u' ').toStdString();
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }
    // Writes the tokens without going through the binary; expiresAt is left at its default.
    void signIn() {
        auto store = secrets::createFileSecretStore(m_home.path() + QStringLiteral("/config"));
        const QJsonObject issued = m_fake.issueTokens();
        DropboxTokens tokens;
        tokens.accessToken = issued.value(QStringLiteral("access_token")).toString();
        tokens.refreshToken = issued.value(QStringLiteral("refresh_token")).toString();
        ASSERT_TRUE(store->write(QStringLiteral("dropbox"), tokens.toJson()));
    }
    // Where the binary places downloads under this home.
    QString music() const { return m_home.path() + QStringLiteral("/data/Documents/Music"); }
    QString tokenFile() const { return m_home.path() + QStringLiteral("/config/dropbox.token"); }
    QStringList inMusic() const {
        // Hidden entries included so a transfer's temporary file counts; sorted by name so
        // comparisons do not depend on directory order.
        return QDir(music()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir m_home;
    FakeDropbox m_fake;
};

TEST_F(DropboxCommandTest, WithoutSignInEveryActionNamesLogin) {
    m_fake.addFile(QStringLiteral("a.mp3"), 10);
    for (const QStringList& args : {QStringList{QStringLiteral("ls")},
                                    QStringList{QStringLiteral("get"), QStringLiteral("/a.mp3")}}) {
        const CommandRun result = run(args);
        EXPECT_EQ(result.status, 1) << args.join(u' ').toStdString();
        EXPECT_TRUE(result.err.contains(QStringLiteral("tonewell dropbox login")))
            << result.err.toStdString();
    }
    // Neither action reached any /2/ API endpoint.
    EXPECT_EQ(m_fake.count(QStringLiteral("/2/")), 0);
}

TEST_F(DropboxCommandTest, LsListsFoldersThenAudioFromEveryPage) {
    signIn();
    for (const char* name : {"b.mp3", "a.MP3", "c.jpg"})
        m_fake.addFile(QStringLiteral("Songs/") + QString::fromUtf8(name), 10);
    m_fake.addFolder(QStringLiteral("Songs/Live"));
    // Two entries per page, so the four entries of Songs take two pages.
    m_fake.control({{QStringLiteral("page_size"), 2}});
    const CommandRun songs = run({QStringLiteral("ls"), QStringLiteral("/Songs")});
    EXPECT_EQ(songs.status, 0) << songs.err.toStdString();
    // Folders first with a trailing slash, then audio files only; c.jpg is left out, and a.MP3
    // comes before b.mp3 though b was added first.
    EXPECT_EQ(songs.out, QStringLiteral("Live/\na.MP3\nb.mp3\n"));
    const CommandRun root = run({QStringLiteral("ls")});
    EXPECT_EQ(root.out, QStringLiteral("Songs/\n"));

    m_fake.control({{QStringLiteral("no_entries"), true}});
    const CommandRun broken = run({QStringLiteral("ls"), QStringLiteral("/Songs")});
    EXPECT_EQ(broken.status, 1);
    // A reply without entries gives exit status 1 and this first line on stderr.
    EXPECT_TRUE(broken.err.startsWith(QStringLiteral("Network Issues\n")))
        << broken.err.toStdString();
}

TEST_F(DropboxCommandTest, GetLandsAudioRefusesTheRestAndSkipsNamesInMusic) {
    signIn();
    const QByteArray a = m_fake.addFile(QStringLiteral("Songs/a.MP3"), 300000);
    const QByteArray b = m_fake.addFile(QStringLiteral("Songs/b.mp3"), 1000);
    m_fake.addFile(QStringLiteral("Songs/c.jpg"), 10);
    m_fake.addFolder(QStringLiteral("Songs/Live"));

    const CommandRun good = run(
        {QStringLiteral("get"), QStringLiteral("/Songs/a.MP3"), QStringLiteral("/Songs/b.mp3")});
    EXPECT_EQ(good.status, 0) << good.err.toStdString();
    // Both land under their remote names, case kept.
    EXPECT_EQ(inMusic(), (QStringList{QStringLiteral("a.MP3"), QStringLiteral("b.mp3")}));
    QFile landed(music() + QStringLiteral("/a.MP3"));
    ASSERT_TRUE(landed.open(QIODevice::ReadOnly));
    EXPECT_TRUE(landed.readAll() == a);

    const int downloadsBefore = m_fake.count(QStringLiteral("/2/files/download"));
    const CommandRun mixed =
        run({QStringLiteral("get"), QStringLiteral("/Songs/b.mp3"), QStringLiteral("/Songs/c.jpg"),
             QStringLiteral("/Songs/Live"), QStringLiteral("/Songs/missing.mp3")});
    EXPECT_EQ(mixed.status, 1);
    // b.mp3 is refused because it is already in Music, c.jpg for its type, Live as a folder, and
    // the missing path by name; none causes a download.
    for (const char* said : {"b.mp3 is already in Music", "c.jpg is not an audio file",
                             "Live is a folder", "missing.mp3: no such file"})
        EXPECT_TRUE(mixed.err.contains(QString::fromUtf8(said))) << said << "\n"
                                                                 << mixed.err.toStdString();
    EXPECT_EQ(m_fake.count(QStringLiteral("/2/files/download")), downloadsBefore);
    EXPECT_EQ(inMusic(), (QStringList{QStringLiteral("a.MP3"), QStringLiteral("b.mp3")}));
}

TEST_F(DropboxCommandTest, CtrlCCancelsTheRunningFileAndTheNextOneLands) {
    signIn();
    m_fake.addFile(QStringLiteral("big.mp3"), 4 * 1024 * 1024);
    m_fake.addFile(QStringLiteral("small.mp3"), 1000);
    // A slowed body keeps big.mp3 in transfer long enough to interrupt it.
    m_fake.control({{QStringLiteral("slow"), 100000}});
    QProcess process;
    start(process,
          {QStringLiteral("get"), QStringLiteral("/big.mp3"), QStringLiteral("/small.mp3")});
    // The big file is on its way once its hidden temporary file is in the folder.
    ASSERT_TRUE(test::waitUntil([&] { return inMusic().size() == 1; }, 30000));
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(
        test::waitUntil([&] { return inMusic().contains(QStringLiteral("small.mp3")); }, 30000));
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // A normal exit with status 1, since one file failed.
    EXPECT_EQ(process.exitCode(), 1);
    // big.mp3's temporary file is gone and only small.mp3 remains.
    EXPECT_EQ(inMusic(), QStringList{QStringLiteral("small.mp3")});
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("big.mp3: Cancelled"))) << err.toStdString();
}

TEST_F(DropboxCommandTest, LoginPrintsTheAddressAndKeepsTheSignInLogoutRevokesIt) {
    QProcess process;
    start(process, {QStringLiteral("login"), QStringLiteral("--no-browser")});
    ASSERT_TRUE(test::waitUntil([&] { return process.canReadLine(); }, 20000));
    // The first line the command prints is the authorize address.
    const QUrl address(QString::fromUtf8(process.readLine()).trimmed());
    ASSERT_TRUE(address.toString().startsWith(m_fake.url() + QStringLiteral("/oauth2/authorize")));
    // Where a browser goes: the page, then its redirect to the command.
    QNetworkAccessManager browser;
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* page = browser.get(request);
    ASSERT_TRUE(test::waitUntil([&] { return page->isFinished(); }, 20000));
    EXPECT_EQ(page->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.readAllStandardOutput(), QByteArray("Signed in to Dropbox.\n"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(tokenFile()).constData(), &info), 0);
    // The token file is readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    page->deleteLater();

    m_fake.addFile(QStringLiteral("a.mp3"), 10);
    EXPECT_EQ(run({QStringLiteral("ls")}).out, QStringLiteral("a.mp3\n"));
    const CommandRun out = run({QStringLiteral("logout")});
    EXPECT_EQ(out.status, 0);
    // Logout calls the revoke endpoint once and deletes the token file, so a later ls fails.
    EXPECT_EQ(m_fake.count(QStringLiteral("/2/auth/token/revoke")), 1);
    EXPECT_FALSE(QFile::exists(tokenFile()));
    EXPECT_EQ(run({QStringLiteral("ls")}).status, 1);
}

} // namespace
} // namespace tonewell
