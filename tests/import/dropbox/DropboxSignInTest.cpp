/*
 * Tests DropboxSignIn's browser code flow with PKCE against FakeDropbox. signIn() starts the flow
 * and records its authorize URL. It then fetches that URL with a separate network manager that
 * follows redirects as a browser would, so the fake's redirect reaches the sign-in's local
 * listener and the finished signal ends the wait. Tests then check the outcome, the query sent to
 * the authorize page, the client's signed-in state, the fake's request log, the captured log lines
 * and every file under the temporary home. Switches posted to the fake make it refuse the sign-in
 * or forge its answer.
 */
#include "import/DropboxSignIn.h"

#include "FakeDropbox.h"
#include "platform/secrets/SecretStore.h"
#include "support/LogCapture.h"
#include "support/TestAudio.h"

#include <QDirIterator>
#include <QLoggingCategory>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

using test::FakeDropbox;

/// Follows the authorize page's redirect as a browser would, into the sign-in's listener.
void openInBrowser(QNetworkAccessManager& browser, const QUrl& url) {
    QNetworkRequest request(url);
    // Without a redirect policy the reply would stop at the authorize page's redirect. This policy
    // follows it unless it would go from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = browser.get(request);
    // Nothing reads the reply. The test waits on the sign-in's signal instead, and the reply
    // deletes itself once it finishes.
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

class DropboxSignInTest : public ::testing::Test {
protected:
    void SetUp() override {
        QProcessEnvironment env;
        m_fake.addTo(env);
        // The store sits in the home's config folder, whose token file is the one path the token
        // scan skips.
        m_secrets = secrets::createFileSecretStore(m_home.path() + QStringLiteral("/config"));
        m_client = std::make_unique<DropboxClient>(DropboxConfig::fromEnvironment(env), *m_secrets);
    }

    // finished stays false until the finished signal fires, and signIn() waits on it. outcome and
    // error copy the signal's arguments.
    struct Result {
        bool finished = false;
        DropboxSignIn::Outcome outcome{};
        QString error;
    };
    Result signIn() {
        // The sign-in, its listener and the lambda's connection all end when this call returns.
        DropboxSignIn signIn(*m_client);
        Result result;
        QObject::connect(&signIn, &DropboxSignIn::finished,
                         [&](DropboxSignIn::Outcome outcome, const QString& error) {
                             result = {true, outcome, error};
                         });
        QString error;
        EXPECT_TRUE(signIn.start(&error)) << error.toStdString();
        // Kept so tests can inspect the query the sign-in sent to the authorize page.
        m_authorizeUrl = signIn.authorizeUrl();
        openInBrowser(m_browser, signIn.authorizeUrl());
        // Up to 30 s. On timeout, finished stays false and outcome keeps its value-initialised
        // default.
        EXPECT_TRUE(test::waitUntil([&] { return result.finished; }, 30000));
        return result;
    }

    QTemporaryDir m_home;
    FakeDropbox m_fake;
    std::unique_ptr<secrets::SecretStore> m_secrets;
    std::unique_ptr<DropboxClient> m_client;
    QNetworkAccessManager m_browser;
    QUrl m_authorizeUrl;
};

TEST(DropboxPkce, ChallengeIsTheUnpaddedBase64UrlOfTheVerifiersSha256) {
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(DropboxSignIn::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              QByteArray("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST_F(DropboxSignInTest, CodeFlowWithPkceKeepsTokensOnlyInTheStore) {
    // Turns on every tonewell category so debug lines are captured too. A token could appear in
    // any of them.
    QLoggingCategory::setFilterRules(QStringLiteral("tonewell.*=true"));
    test::LogCapture logs;
    const Result result = signIn();
    ASSERT_EQ(result.outcome, DropboxSignIn::Outcome::Success) << result.error.toStdString();

    const QUrlQuery asked(m_authorizeUrl);
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("code_challenge_method")), u"S256");
    // S256 means the challenge is a SHA-256 hash, and offline asks Dropbox for a refresh token
    // along with the access token.
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("token_access_type")), u"offline");
    EXPECT_TRUE(m_client->isSignedIn());

    // The client uses what it was given: a listing, and a refresh after an expiry.
    m_fake.control({{QStringLiteral("expire"), true}});
    bool listed = false;
    QObject context;
    // The context object bounds the callback's lifetime. The listing counts only if the result
    // holds entries rather than an error.
    m_client->listFolder(QString(), &context, [&](DropboxClient::ListResult r) {
        listed = std::holds_alternative<QList<DropboxEntry>>(r);
    });
    ASSERT_TRUE(test::waitUntil([&] { return listed; }, 30000));

    // Every token the fake handed out: none may be in a log line or in any file but the store.
    QStringList tokens;
    // Gathers every secret the fake received: bearer tokens from Authorization headers, and the
    // refresh token, authorization code and verifier from form bodies.
    for (const QJsonValue& entry : m_fake.log()) {
        const QString body = entry.toObject().value(QStringLiteral("body")).toString();
        const QString auth = entry.toObject()
                                 .value(QStringLiteral("headers"))
                                 .toObject()
                                 .value(QStringLiteral("Authorization"))
                                 .toString();
        if (auth.startsWith(QStringLiteral("Bearer ")))
            tokens << auth.mid(7);
        const QUrlQuery form(body);
        for (const char* key : {"refresh_token", "code", "code_verifier"}) {
            const QString value = form.queryItemValue(QString::fromLatin1(key));
            if (!value.isEmpty())
                tokens << value;
        }
    }
    // The code exchange alone yields a code and a verifier, and the listing yields a bearer token.
    // Fewer than three would mean the scan found nothing to compare against.
    ASSERT_GE(tokens.size(), 3);
    QLoggingCategory::setFilterRules(QString());
    // An empty capture would let the check below pass without testing anything.
    ASSERT_FALSE(logs.lines().isEmpty());
    for (const QString& line : logs.lines()) {
        for (const QString& token : tokens)
            EXPECT_FALSE(line.contains(token)) << line.toStdString();
    }
    QDirIterator files(m_home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // This is the store's own file, the one place tokens are allowed.
        if (path.endsWith(QStringLiteral("/config/dropbox.token")))
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        for (const QString& token : tokens)
            EXPECT_FALSE(content.contains(token.toUtf8())) << path.toStdString();
    }
}

// Denial must end as Cancelled and a mismatched answer as Error. In both cases no code is
// exchanged and no token is kept.
TEST_F(DropboxSignInTest, RefusedOrForgedRedirectKeepsNothing) {
    struct Case {
        const char* switchName;
        DropboxSignIn::Outcome outcome;
        const char* logLine;
    };
    const std::vector<Case> cases{
        {"deny", DropboxSignIn::Outcome::Cancelled,
         "Authorization flow was manually canceled by user!"},
        {"wrong_state", DropboxSignIn::Outcome::Error,
         "Error: the sign-in's answer did not match its request"},
    };
    for (const Case& c : cases) {
        // Both switches are cleared before one is set, so a switch left on by the previous case
        // cannot leak into the next.
        m_fake.control({{QStringLiteral("deny"), false}, {QStringLiteral("wrong_state"), false}});
        m_fake.control({{QString::fromLatin1(c.switchName), true}});
        QLoggingCategory::setFilterRules(QStringLiteral("tonewell.*=true"));
        test::LogCapture logs;
        const Result result = signIn();
        QLoggingCategory::setFilterRules(QString());
        EXPECT_EQ(result.outcome, c.outcome) << c.switchName;
        EXPECT_TRUE(logs.contains(QString::fromUtf8(c.logLine)))
            << c.switchName << ": " << logs.lines().join(u'\n').toStdString();
        EXPECT_FALSE(m_client->isSignedIn()) << c.switchName;
        // No request to the token endpoint means the code was never exchanged.
        EXPECT_EQ(m_fake.count(QStringLiteral("/oauth2/token")), 0) << c.switchName;
    }
}

TEST_F(DropboxSignInTest, WithoutAnAppKeyNothingStarts) {
    DropboxConfig config = m_client->config();
    // With the app key cleared, start() must fail at once, and its error must name the variable to
    // set.
    config.appKey.clear();
    DropboxClient client(config, *m_secrets);
    DropboxSignIn signIn(client);
    QString error;
    EXPECT_FALSE(signIn.start(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("TONEWELL_DROPBOX_APP_KEY")));
}

} // namespace
} // namespace tonewell
