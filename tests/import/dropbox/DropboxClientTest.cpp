/*
 * Tests the Dropbox client against a local fake server: listing across pages, token refresh and
 * revocation, retries after rate limits and unavailability, and downloads that may land only when
 * whole and verified. The fixture makes a temporary home and a file-based secret store, then a
 * client signed in with tokens the fake issued. Its helpers spin the event loop until the listing
 * callback or the transfer's finished signal arrives. Each test switches the fake's behaviour
 * through control() with JSON switches, and reads its per-endpoint request counts to see how many
 * calls the client made. The last tests make throwaway certificates with openssl to check HTTPS
 * verification, and check which API addresses a config accepts.
 */
#include "import/DropboxClient.h"

#include "FakeDropbox.h"
#include "import/DropboxDownload.h"
#include "platform/secrets/SecretStore.h"
#include "support/TestAudio.h"
#include "support/TestWait.h"

#include <QCryptographicHash>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace tonewell {
namespace {

using test::FakeDropbox;

// Builds the config the way the application does, from environment variables, with the fake's
// variables added so every request goes to the fake.
DropboxConfig configFor(const FakeDropbox& fake) {
    QProcessEnvironment env;
    fake.addTo(env);
    return DropboxConfig::fromEnvironment(env);
}

DropboxTokens tokensFrom(const QJsonObject& issued) {
    DropboxTokens tokens;
    tokens.accessToken = issued.value(QStringLiteral("access_token")).toString();
    tokens.refreshToken = issued.value(QStringLiteral("refresh_token")).toString();
    // Four hours ahead (14400 s), so the tokens are not expired by their own clock; tests that
    // need an expiry get it from the fake's "expire" switch instead.
    tokens.expiresAt = QDateTime::currentDateTimeUtc().addSecs(14400);
    return tokens;
}

/// Names in a folder, hidden ones (a transfer's temporary file) included.
QStringList everything(const QString& folder) {
    // Dot and dot-dot are left out, so an empty folder gives an empty list and any leftover entry
    // makes a test fail.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

class DropboxClientTest : public ::testing::Test {
protected:
    // The Music folder must exist before any download targets it, and the store lives under
    // home/config, which is where tokenFile() looks.
    void SetUp() override {
        QDir().mkpath(music());
        m_secrets = secrets::createFileSecretStore(m_home.path() + QStringLiteral("/config"));
        signIn(m_config);
    }
    // Replaces the client, destroying the previous one, and stores fresh tokens from the fake;
    // tests call it again with a changed config or after a sign-out.
    void signIn(const DropboxConfig& config) {
        m_client = std::make_unique<DropboxClient>(config, *m_secrets);
        m_issued = m_fake.issueTokens();
        ASSERT_TRUE(m_client->storeTokens(tokensFrom(m_issued)));
    }
    QString music() const { return m_home.path() + QStringLiteral("/Music"); }
    QString tokenFile() const { return m_home.path() + QStringLiteral("/config/dropbox.token"); }

    // The context object lives only for this call. On a 30 s timeout the EXPECT records the
    // failure and a Failure is returned, so callers always get a variant to inspect.
    DropboxClient::ListResult list(const QString& path) {
        std::optional<DropboxClient::ListResult> result;
        QObject context;
        m_client->listFolder(path, &context, [&](DropboxClient::ListResult r) { result = r; });
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, 30000));
        return result.value_or(DropboxClient::Failure{QStringLiteral("no answer")});
    }

    // finished stays false when the finished signal never came.
    struct Landed {
        bool finished = false;
        bool ok = false;
        QString path;
        QString error;
    };
    // The transfer is kept alive by the local pointer until this returns, which is after finished
    // has fired or 60 s have passed.
    Landed download(const RemoteFile& file) {
        Landed landed;
        auto transfer = m_client->download(file, music());
        QObject::connect(transfer.get(), &DownloadTransfer::finished,
                         [&](bool ok, const QString& path, const QString& error) {
                             landed = {true, ok, path, error};
                         });
        EXPECT_TRUE(test::waitUntil([&] { return landed.finished; }, 60000));
        return landed;
    }

    QTemporaryDir m_home;
    FakeDropbox m_fake;
    // Initialised from m_fake, so m_fake must stay declared above it.
    DropboxConfig m_config = configFor(m_fake);
    std::unique_ptr<secrets::SecretStore> m_secrets;
    std::unique_ptr<DropboxClient> m_client;
    QJsonObject m_issued;
};

TEST(DropboxNames, AudioExtensionsAreComparedWithoutCase) {
    // Case is ignored ("a.MP3", "d.Flac"); only the last extension counts ("h.tar.AAC"); a bare
    // "mp3", a trailing dot and non-audio types such as mp4 are refused.
    const std::vector<std::pair<const char*, bool>> cases{
        {"a.MP3", true},  {"b.mp3", true}, {"c.jpg", false}, {"d.Flac", true},    {"e.au", true},
        {"f.mp4", false}, {"mp3", false},  {"g.aiff", true}, {"h.tar.AAC", true}, {"i.", false}};
    for (const auto& [name, audio] : cases)
        EXPECT_EQ(DropboxClient::isAudioName(QString::fromUtf8(name)), audio) << name;
}

TEST(DropboxNames, ApiArgumentIsAsciiWithEscapes) {
    const QByteArray arg =
        DropboxClient::apiArgument({{QStringLiteral("path"), QStringLiteral("/Mü/☃ 𝄞.mp3")}});
    EXPECT_EQ(arg, QByteArray(R"({"path":"/M\u00fc/\u2603 \ud834\udd1e.mp3"})"));
}

TEST(DropboxContentHash, IsTheHashOfTheBlockHashes) {
    // Two whole blocks and a piece of a third, added in pieces that straddle the borders.
    QByteArray content(2 * DropboxContentHasher::blockSize + 1000, 'x');
    // A pattern of period 251 instead of all 'x', so the content is not uniform.
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 % 251);
    QByteArray blockHashes;
    // mid() stops at the end, so the last block hashed is the 1000-byte remainder.
    for (qsizetype at = 0; at < content.size(); at += DropboxContentHasher::blockSize)
        blockHashes += QCryptographicHash::hash(content.mid(at, DropboxContentHasher::blockSize),
                                                QCryptographicHash::Sha256);
    DropboxContentHasher hasher;
    // Pieces of 3000000 bytes; the last one is clamped to what remains.
    for (qsizetype at = 0; at < content.size(); at += 3000000)
        hasher.addData(content.constData() + at, std::min<qsizetype>(3000000, content.size() - at));
    EXPECT_EQ(hasher.hexDigest(),
              QCryptographicHash::hash(blockHashes, QCryptographicHash::Sha256).toHex());
    // With no data there are no block hashes, so the digest is SHA-256 of empty input.
    DropboxContentHasher empty;
    EXPECT_EQ(empty.hexDigest(), QCryptographicHash::hash({}, QCryptographicHash::Sha256).toHex());
}

TEST_F(DropboxClientTest, ListingFollowsEveryPageAndKeepsProviderOrder) {
    m_fake.addFile(QStringLiteral("Songs/a.MP3"), 10);
    m_fake.addFile(QStringLiteral("Songs/b.mp3"), 10);
    m_fake.addFile(QStringLiteral("Songs/c.jpg"), 10);
    m_fake.addFolder(QStringLiteral("Songs/Live"));
    // One entry per page: four entries need the first list_folder call and three continue calls.
    m_fake.control({{QStringLiteral("page_size"), 1}});

    const auto result = list(QStringLiteral("/Songs"));
    ASSERT_TRUE(std::holds_alternative<QList<DropboxEntry>>(result))
        << std::get<DropboxClient::Failure>(result).message.toStdString();
    QStringList names;
    QStringList audio;
    for (const DropboxEntry& entry : std::get<QList<DropboxEntry>>(result)) {
        // Folders get a trailing slash so they can be told from files in the comparison.
        names << entry.name + (entry.isFolder ? QStringLiteral("/") : QString());
        if (!entry.isFolder && DropboxClient::isAudioName(entry.name))
            audio << entry.pathDisplay;
    }
    // The listing itself does not filter: c.jpg is present, and only the loop above picks out
    // audio.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Live/"), QStringLiteral("a.MP3"),
                                  QStringLiteral("b.mp3"), QStringLiteral("c.jpg")}));
    EXPECT_EQ(audio, (QStringList{QStringLiteral("/Songs/a.MP3"), QStringLiteral("/Songs/b.mp3")}));
    EXPECT_EQ(m_fake.count(QStringLiteral("/2/files/list_folder/continue")), 3);
}

TEST_F(DropboxClientTest, ListingFailuresSayWhy) {
    m_fake.addFolder(QStringLiteral("Songs"));
    auto failure = [this](const QString& path) {
        const auto result = list(path);
        EXPECT_TRUE(std::holds_alternative<DropboxClient::Failure>(result)) << path.toStdString();
        return std::holds_alternative<DropboxClient::Failure>(result)
                   ? std::get<DropboxClient::Failure>(result)
                   : DropboxClient::Failure{};
    };
    // A path the fake lacks must come back flagged notFound.
    EXPECT_TRUE(failure(QStringLiteral("/Missing")).notFound);

    // A reply without entries is a failure, but not a revocation, and the sign-in stays.
    m_fake.control({{QStringLiteral("no_entries"), true}});
    const auto empty = failure(QStringLiteral("/Songs"));
    EXPECT_FALSE(empty.revoked);
    EXPECT_FALSE(empty.message.isEmpty());
    EXPECT_TRUE(m_client->isSignedIn());
}

TEST_F(DropboxClientTest, ExpiredTokenIsRefreshedOnceThenTheRequestSucceeds) {
    m_fake.addFile(QStringLiteral("a.mp3"), 10);
    // The first request is refused as expired; one refresh at /oauth2/token, then the retried
    // listing succeeds.
    m_fake.control({{QStringLiteral("expire"), true}});
    const auto result = list(QString());
    ASSERT_TRUE(std::holds_alternative<QList<DropboxEntry>>(result));
    EXPECT_EQ(std::get<QList<DropboxEntry>>(result).size(), 1);
    EXPECT_EQ(m_fake.count(QStringLiteral("/oauth2/token")), 1);
    // The new access token is what the store keeps now.
    const auto stored = DropboxTokens::fromJson(m_secrets->read(QStringLiteral("dropbox")).value());
    ASSERT_TRUE(stored);
    // The refresh replaced the access token but kept the same refresh token.
    EXPECT_NE(stored->accessToken, m_issued.value(QStringLiteral("access_token")).toString());
    EXPECT_EQ(stored->refreshToken, m_issued.value(QStringLiteral("refresh_token")).toString());
}

TEST_F(DropboxClientTest, RevokedSignInSignsOutAndLeavesNoToken) {
    m_fake.addFile(QStringLiteral("a.mp3"), 10);
    // An invalid access token, and a refresh refused after an expiry: both mean revoked.
    for (const bool refusedRefresh : {false, true}) {
        // Each pass signs in afresh, since the previous pass ended signed out.
        signIn(m_config);
        if (refusedRefresh) {
            DropboxTokens tokens = tokensFrom(m_issued);
            // A refresh token the fake never issued, so the refresh after the expiry is refused.
            tokens.refreshToken = QStringLiteral("rt-unknown");
            ASSERT_TRUE(m_client->storeTokens(tokens));
            m_fake.control({{QStringLiteral("expire"), true}});
        } else {
            m_fake.control({{QStringLiteral("revoke"), true}});
        }
        int signedOut = 0;
        // Connected on the new client each pass, so exactly one signal is expected per pass.
        QObject::connect(m_client.get(), &DropboxClient::signedOutByServer, [&] { ++signedOut; });
        const auto result = list(QString());
        ASSERT_TRUE(std::holds_alternative<DropboxClient::Failure>(result)) << refusedRefresh;
        EXPECT_TRUE(std::get<DropboxClient::Failure>(result).revoked) << refusedRefresh;
        EXPECT_EQ(signedOut, 1) << refusedRefresh;
        EXPECT_FALSE(m_client->isSignedIn()) << refusedRefresh;
        // Signing out by the server also deletes the stored token file.
        EXPECT_FALSE(QFile::exists(tokenFile())) << refusedRefresh;
    }
}

TEST_F(DropboxClientTest, RateLimitIsWaitedOutForThreeTriesInAll) {
    m_fake.addFile(QStringLiteral("a.mp3"), 10);
    // Two 429 answers with a one-second wait, then success: three list_folder requests.
    m_fake.control({{QStringLiteral("rate_limit"), 2}, {QStringLiteral("retry_after"), 1}});
    EXPECT_TRUE(std::holds_alternative<QList<DropboxEntry>>(list(QString())));
    EXPECT_EQ(m_fake.count(QStringLiteral("/2/files/list_folder")), 3);

    // Three 503 answers use up all three tries; the counter is cumulative, so 3 + 3 = 6.
    m_fake.control({{QStringLiteral("unavailable"), 3}, {QStringLiteral("retry_after"), 0}});
    const auto result = list(QString());
    ASSERT_TRUE(std::holds_alternative<DropboxClient::Failure>(result));
    EXPECT_TRUE(std::get<DropboxClient::Failure>(result).message.contains(QStringLiteral("503")));
    EXPECT_EQ(m_fake.count(QStringLiteral("/2/files/list_folder")), 6);
}

TEST_F(DropboxClientTest, DownloadLandsUnderItsNameOnlyWhenWholeAndVerified) {
    // Larger than one hash block, and a name that is not ASCII.
    const QString name = QStringLiteral("Ünïcødé ☃.mp3");
    // 5 MiB + 17 bytes, so the hash covers more than one block and a partial last one.
    const QByteArray content = m_fake.addFile(u'/' + name, 5 * 1024 * 1024 + 17);
    const RemoteFile file{name, u'/' + name, content.size(), {}};
    struct Case {
        const char* label;
        QJsonObject switches;
        bool lands;
    };
    const std::vector<Case> cases{
        {"dropped mid-body", {{QStringLiteral("drop_after"), 3 * 1024 * 1024}}, false},
        {"shorter than its size", {{QStringLiteral("short_by"), 1}}, false},
        {"longer than its size", {{QStringLiteral("long_by"), 1}}, false},
        {"wrong content hash", {{QStringLiteral("bad_hash"), true}}, false},
        {"whole", {}, true},
    };
    // Each case starts from this so only its own switches are in effect.
    const QJsonObject reset{{QStringLiteral("drop_after"), QJsonValue::Null},
                            {QStringLiteral("short_by"), 0},
                            {QStringLiteral("long_by"), 0},
                            {QStringLiteral("bad_hash"), false}};
    for (const Case& c : cases) {
        m_fake.control(reset);
        m_fake.control(c.switches);
        // Holds the last received count reported by progress; a whole download must end at the
        // full size.
        qint64 lastReceived = 0;
        auto transfer = m_client->download(file, music());
        QObject::connect(transfer.get(), &DownloadTransfer::progress,
                         [&](qint64 received, qint64) { lastReceived = received; });
        Landed landed;
        QObject::connect(transfer.get(), &DownloadTransfer::finished,
                         [&](bool ok, const QString& path, const QString& error) {
                             landed = {true, ok, path, error};
                         });
        ASSERT_TRUE(test::waitUntil([&] { return landed.finished; }, 60000)) << c.label;
        EXPECT_EQ(landed.ok, c.lands) << c.label << ": " << landed.error.toStdString();
        if (c.lands) {
            EXPECT_EQ(landed.path, music() + u'/' + name);
            QFile landedFile(landed.path);
            ASSERT_TRUE(landedFile.open(QIODevice::ReadOnly));
            EXPECT_TRUE(landedFile.readAll() == content);
            EXPECT_EQ(lastReceived, content.size());
            // Only the final name: the hidden temporary file is gone after landing.
            EXPECT_EQ(everything(music()), QStringList{name});
        } else {
            EXPECT_FALSE(landed.error.isEmpty()) << c.label;
            // A failed transfer must leave neither a partial file nor its temporary file.
            EXPECT_TRUE(everything(music()).isEmpty())
                << c.label << ": " << everything(music()).join(u' ').toStdString();
        }
    }
}

TEST_F(DropboxClientTest, ExistingNameOrUnsafeNameMakesNoRequest) {
    m_fake.addFile(QStringLiteral("a.mp3"), 10);
    QFile existing(music() + QStringLiteral("/a.mp3"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("mine");
    existing.close();
    // The existing name, a path leaving the folder, an empty name and ".." are all refused before
    // any request, and the existing file keeps its content.
    for (const char* name : {"a.mp3", "../a.mp3", "", ".."}) {
        const Landed landed = download({QString::fromUtf8(name), QStringLiteral("/a.mp3"), 10, {}});
        EXPECT_FALSE(landed.ok) << name;
    }
    EXPECT_EQ(m_fake.count(QStringLiteral("/2/files/download")), 0);
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("mine"));
}

TEST_F(DropboxClientTest, NameTakenWhileDownloadingIsNotReplaced) {
    m_fake.addFile(QStringLiteral("a.mp3"), 1000);
    // The fake holds its response, so the name can be taken after the request arrives but before
    // the body is written.
    m_fake.control({{QStringLiteral("hold_download"), true}});
    Landed landed;
    auto transfer =
        m_client->download({QStringLiteral("a.mp3"), QStringLiteral("/a.mp3"), 1000, {}}, music());
    QObject::connect(transfer.get(), &DownloadTransfer::finished,
                     [&](bool ok, const QString& path, const QString& error) {
                         landed = {true, ok, path, error};
                     });
    ASSERT_TRUE(test::waitUntil(
        [&] { return m_fake.count(QStringLiteral("/2/files/download")) == 1; }, 20000));
    QFile other(music() + QStringLiteral("/a.mp3"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("arrived meanwhile");
    other.close();
    m_fake.control({{QStringLiteral("hold_download"), false}});
    ASSERT_TRUE(test::waitUntil([&] { return landed.finished; }, 30000));
    EXPECT_FALSE(landed.ok);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), QByteArray("arrived meanwhile"));
    // One entry with the other content: the transfer neither replaced it nor left its temporary
    // file.
    EXPECT_EQ(everything(music()), QStringList{QStringLiteral("a.mp3")});
}

TEST_F(DropboxClientTest, CancelRemovesTheTemporaryFileAndReportsNothing) {
    // A body that trickles, and one that stalls after its headers: with no byte coming, only
    // shutting the connection down ends the transfer before its (here very long) idle timeout.
    DropboxConfig patient = m_config;
    // Ten minutes, so the idle timeout cannot end either stall during the test.
    patient.timeout = std::chrono::minutes(10);
    signIn(patient);
    m_fake.addFile(QStringLiteral("a.mp3"), 2 * 1024 * 1024);
    const RemoteFile file{QStringLiteral("a.mp3"), QStringLiteral("/a.mp3"), 2 * 1024 * 1024, {}};
    for (const char* stall : {"slow", "hold_download"}) {
        const bool slow = std::strcmp(stall, "slow") == 0;
        // Both switches are set each pass so the other stall mode is off.
        m_fake.control({{QStringLiteral("slow"), slow ? 200000 : 0},
                        {QStringLiteral("hold_download"), !slow}});
        const int requestsBefore = m_fake.count(QStringLiteral("/2/files/download"));
        auto transfer = m_client->download(file, music());
        int finished = 0;
        QObject::connect(transfer.get(), &DownloadTransfer::finished, [&] { ++finished; });
        qint64 received = 0;
        QObject::connect(transfer.get(), &DownloadTransfer::progress,
                         [&](qint64 got, qint64) { received = got; });
        // Slow mode waits for the first bytes; held mode waits for the request to reach the fake.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return slow ? received > 0
                            : m_fake.count(QStringLiteral("/2/files/download")) > requestsBefore;
            },
            30000))
            << stall;
        EXPECT_EQ(everything(music()).size(), 1) << stall; // the hidden temporary file
        transfer->cancel();
        // Checked right after cancel() with no event loop run, so the temporary file is removed
        // within the call.
        EXPECT_TRUE(everything(music()).isEmpty()) << stall;
        // After 300 ms of timers, finished must still not have fired: a cancel reports nothing.
        EXPECT_TRUE(test::waitPastTimers(std::chrono::milliseconds(300)));
        EXPECT_EQ(finished, 0) << stall;
    }
    // Releases the held response so the fake is not left holding it at teardown.
    m_fake.control({{QStringLiteral("hold_download"), false}});
}

TEST_F(DropboxClientTest, StalledDownloadFailsAfterTheIdleTimeoutAndLeavesNothing) {
    DropboxConfig hasty = m_config;
    // A 500 ms idle timeout, so a held response fails quickly.
    hasty.timeout = std::chrono::milliseconds(500);
    signIn(hasty);
    m_fake.addFile(QStringLiteral("a.mp3"), 1000);
    m_fake.control({{QStringLiteral("hold_download"), true}});
    const Landed landed = download({QStringLiteral("a.mp3"), QStringLiteral("/a.mp3"), 1000, {}});
    // Released after the client has already given up.
    m_fake.control({{QStringLiteral("hold_download"), false}});
    EXPECT_FALSE(landed.ok);
    EXPECT_TRUE(landed.error.contains(QStringLiteral("broke off"))) << landed.error.toStdString();
    EXPECT_TRUE(everything(music()).isEmpty());
}

TEST_F(DropboxClientTest, FailedWriteFailsTheDownloadAndLeavesNothing) {
    // A file size limit stands in for a full disk: the second piece's write fails with EFBIG.
    m_fake.addFile(QStringLiteral("a.mp3"), 8 * 1024 * 1024);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    // Limits file size to 1 MiB against an 8 MiB download.
    limited.rlim_cur = 1024 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Ignoring SIGXFSZ makes an over-limit write fail with EFBIG instead of ending the test
    // process.
    const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
    const Landed landed =
        download({QStringLiteral("a.mp3"), QStringLiteral("/a.mp3"), 8 * 1024 * 1024, {}});
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, ignored);
    EXPECT_FALSE(landed.ok);
    EXPECT_TRUE(landed.error.startsWith(QStringLiteral("Cannot write a.mp3")))
        << landed.error.toStdString();
    EXPECT_TRUE(everything(music()).isEmpty());
}

TEST_F(DropboxClientTest, DownloadIsTriedAgainAfterRateLimitsAndAnExpiredToken) {
    const QByteArray content = m_fake.addFile(QStringLiteral("a.mp3"), 300000);
    struct Case {
        const char* label;
        QJsonObject switches;
        int requests;
        int refreshes;
    };
    // 429 twice gives three requests; 503 once gives two; an expired token gives two requests and
    // one refresh.
    const std::vector<Case> cases{
        {"429 twice",
         {{QStringLiteral("rate_limit"), 2}, {QStringLiteral("retry_after"), 0}},
         3,
         0},
        {"503 once",
         {{QStringLiteral("unavailable"), 1}, {QStringLiteral("retry_after"), 0}},
         2,
         0},
        {"expired token", {{QStringLiteral("expire"), true}}, 2, 1},
    };
    for (const Case& c : cases) {
        // The landed file is removed each pass, since an existing name is refused without a
        // request.
        QFile::remove(music() + QStringLiteral("/a.mp3"));
        // The fake's counters are cumulative, so each case compares against its own starting
        // counts.
        const int requestsBefore = m_fake.count(QStringLiteral("/2/files/download"));
        const int refreshesBefore = m_fake.count(QStringLiteral("/oauth2/token"));
        m_fake.control(c.switches);
        const Landed landed =
            download({QStringLiteral("a.mp3"), QStringLiteral("/a.mp3"), content.size(), {}});
        EXPECT_TRUE(landed.ok) << c.label << ": " << landed.error.toStdString();
        EXPECT_EQ(m_fake.count(QStringLiteral("/2/files/download")) - requestsBefore, c.requests)
            << c.label;
        EXPECT_EQ(m_fake.count(QStringLiteral("/oauth2/token")) - refreshesBefore, c.refreshes)
            << c.label;
        QFile landedFile(music() + QStringLiteral("/a.mp3"));
        ASSERT_TRUE(landedFile.open(QIODevice::ReadOnly)) << c.label;
        EXPECT_TRUE(landedFile.readAll() == content) << c.label;
        EXPECT_EQ(everything(music()), QStringList{QStringLiteral("a.mp3")}) << c.label;
    }
}

TEST_F(DropboxClientTest, RevokedDuringADownloadFailsItAndSignsOut) {
    m_fake.addFile(QStringLiteral("a.mp3"), 1000);
    // Revocation is switched on before the download starts.
    m_fake.control({{QStringLiteral("revoke"), true}});
    const Landed landed = download({QStringLiteral("a.mp3"), QStringLiteral("/a.mp3"), 1000, {}});
    EXPECT_FALSE(landed.ok);
    EXPECT_FALSE(m_client->isSignedIn());
    EXPECT_TRUE(everything(music()).isEmpty());
}

} // namespace
} // namespace tonewell

namespace tonewell {
namespace {

/// A self-signed certificate for `host` (127.0.0.1 unless named), its own authority, made with
/// openssl now.
struct TestAuthority {
    // Declared before certificate and key, whose initialisers take paths in it.
    QTemporaryDir dir;
    QString certificate = dir.filePath(QStringLiteral("cert.pem"));
    QString key = dir.filePath(QStringLiteral("key.pem"));

    explicit TestAuthority(const QString& host = QStringLiteral("127.0.0.1")) {
        // A host starting with a digit goes into the subject alternative name as an IP address,
        // otherwise as a DNS name.
        const QString kind =
            host.front().isDigit() ? QStringLiteral("IP:") : QStringLiteral("DNS:");
        QProcess openssl;
        // Self-signed P-256 certificate with an unencrypted key (-nodes), valid one day, with the
        // host as both common name and subject alternative name.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate,
                       QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=") + host, QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=") + kind + host});
        // A failed or timed-out run is reported but the object is still built, so the test goes on
        // and fails later.
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            ADD_FAILURE() << "openssl: " << openssl.readAllStandardError().toStdString();
    }
};

TEST(DropboxHttps, VerifiedAgainstTheAddedAuthorityOnlyAndNothingWrittenOtherwise) {
    TestAuthority authority;
    TestAuthority stranger;
    FakeDropbox fake(authority.certificate, authority.key);
    fake.trust(authority.certificate);
    const QByteArray content = fake.addFile(QStringLiteral("a.mp3"), 100000);
    QTemporaryDir home;
    const QString music = home.filePath(QStringLiteral("Music"));
    QDir().mkpath(music);
    auto secrets = secrets::createFileSecretStore(home.filePath(QStringLiteral("config")));

    // Trusting another authority, or none but the system's, nothing is fetched or written.
    for (const QString& ca : {stranger.certificate, QString(), authority.certificate}) {
        DropboxConfig config = configFor(fake);
        config.extraCaFile = ca;
        DropboxClient client(config, *secrets);
        ASSERT_TRUE(client.storeTokens(tokensFrom(fake.issueTokens())));
        bool finished = false;
        bool ok = false;
        auto transfer = client.download(
            {QStringLiteral("a.mp3"), QStringLiteral("/a.mp3"), content.size(), {}}, music);
        QObject::connect(transfer.get(), &DownloadTransfer::finished,
                         [&](bool landed, const QString&, const QString&) {
                             finished = true;
                             ok = landed;
                         });
        ASSERT_TRUE(test::waitUntil([&] { return finished; }, 30000));
        const bool trusted = ca == authority.certificate;
        EXPECT_EQ(ok, trusted) << ca.toStdString();
        // A refused connection writes nothing, not even a temporary file.
        EXPECT_EQ(everything(music).size(), trusted ? 1 : 0);
    }
    QFile landed(music + QStringLiteral("/a.mp3"));
    ASSERT_TRUE(landed.open(QIODevice::ReadOnly));
    EXPECT_TRUE(landed.readAll() == content);
}

TEST(DropboxHttps, CertificateOfAnotherHostIsRefusedThoughItsAuthorityIsTrusted) {
    // The certificate names files.example.org while the client connects to the address configFor
    // gives it, so the host check must refuse it.
    TestAuthority elsewhere(QStringLiteral("files.example.org"));
    FakeDropbox fake(elsewhere.certificate, elsewhere.key);
    fake.addFile(QStringLiteral("a.mp3"), 1000);
    QTemporaryDir home;
    const QString music = home.filePath(QStringLiteral("Music"));
    QDir().mkpath(music);
    auto secrets = secrets::createFileSecretStore(home.filePath(QStringLiteral("config")));
    DropboxConfig config = configFor(fake);
    // The certificate's own authority is trusted, so only the host mismatch can explain the
    // refusal.
    config.extraCaFile = elsewhere.certificate;
    DropboxClient client(config, *secrets);
    DropboxTokens tokens;
    tokens.accessToken = QStringLiteral("at-never-sent");
    ASSERT_TRUE(client.storeTokens(tokens));
    std::optional<std::pair<bool, QString>> landed;
    auto transfer =
        client.download({QStringLiteral("a.mp3"), QStringLiteral("/a.mp3"), 1000, {}}, music);
    QObject::connect(transfer.get(), &DownloadTransfer::finished,
                     [&](bool ok, const QString&, const QString& error) {
                         landed = std::pair{ok, error};
                     });
    ASSERT_TRUE(test::waitUntil([&] { return landed.has_value(); }, 30000));
    EXPECT_FALSE(landed->first);
    // The error must name the certificate as the reason.
    EXPECT_TRUE(landed->second.contains(QStringLiteral("certificate")))
        << landed->second.toStdString();
    EXPECT_TRUE(everything(music).isEmpty());
}

TEST(DropboxConfigTest, PlainHttpOnlyToThisMachine) {
    const std::vector<std::pair<const char*, bool>> cases{
        {"https://api.example.com", true}, {"http://127.0.0.1:8080", true},
        {"http://[::1]:8080", true},       {"http://api.example.com", false},
        {"ftp://127.0.0.1", false},        {"not a url", false}};
    for (const auto& [url, usable] : cases) {
        QProcessEnvironment env;
        env.insert(QStringLiteral("TONEWELL_DROPBOX_API_URL"), QString::fromUtf8(url));
        // An empty problem() means the config is usable.
        const QString problem = DropboxConfig::fromEnvironment(env).problem();
        EXPECT_EQ(problem.isEmpty(), usable) << url << ": " << problem.toStdString();
    }
}

} // namespace
} // namespace tonewell
