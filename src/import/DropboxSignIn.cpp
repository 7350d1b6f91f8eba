/*
 * Runs a browser sign-in to Dropbox. start() checks the configuration, listens on the loopback
 * interface for the redirect, makes a random verifier and state, builds the authorize address and
 * starts the timer. Each connection's bytes are gathered in readRedirect until its headers end.
 * The first GET of "/" is taken as the redirect, and its state must match before its code goes to
 * exchange(), which posts to the token endpoint through the client and stores the tokens. Every
 * ending goes through finish(), which emits finished at most once and stops both the timer and the
 * listener.
 */
#include "import/DropboxSignIn.h"

#include "import/ImportLog.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

namespace tonewell {

namespace {

// Unpadded base64url, used for the verifier, the state and the S256 challenge alike: 32 bytes give
// 43 characters and no '='.
constexpr auto base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
// A redirect's request line and headers; a browser's are a few hundred bytes.
constexpr qsizetype longestRequest = 16 * 1024;

// Bytes from the system's random source; the state check in readRedirect only means something if
// the state cannot be predicted.
QByteArray randomBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
}

} // namespace

DropboxSignIn::DropboxSignIn(DropboxClient& client, QObject* parent)
    : QObject(parent)
    , m_client(client) {
    // The timer fires once. finish() stops it on every other ending, and m_finished keeps a late
    // timeout from reporting a second time.
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        finish(Outcome::Error, QStringLiteral("the sign-in was not finished within 5 minutes"));
    });
}

DropboxSignIn::~DropboxSignIn() = default;

// The SHA-256 of the verifier's characters is 32 bytes, which become 43 unpadded base64url
// characters; exchange() later sends the verifier itself so the server can recompute this value.
QByteArray DropboxSignIn::codeChallenge(const QByteArray& verifier) {
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(base64Url);
}

// Each refusal returns false before anything listens; the text is stored only when the caller
// passed an error pointer.
bool DropboxSignIn::start(QString* error) {
    const DropboxConfig& config = m_client.config();
    auto refuse = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (const QString problem = config.problem(); !problem.isEmpty())
        return refuse(problem);
    if (config.appKey.isEmpty())
        return refuse(QStringLiteral("No Dropbox app key: set TONEWELL_DROPBOX_APP_KEY or build "
                                     "with -DTONEWELL_DROPBOX_APP_KEY=KEY"));
    m_server = new QTcpServer(this);
    // Only the loopback interface is bound, so only this machine can deliver the redirect; with a
    // configured port of 0 the system picks one, which is why the redirect address reads
    // serverPort() back.
    if (!m_server->listen(QHostAddress::LocalHost, static_cast<quint16>(config.redirectPort)))
        return refuse(QStringLiteral("Cannot wait for the sign-in on port %1: %2")
                          .arg(config.redirectPort)
                          .arg(m_server->errorString()));
    m_redirectUri = QStringLiteral("http://127.0.0.1:%1/").arg(m_server->serverPort());
    // A request may arrive in several reads, so each accepted socket calls readRedirect whenever
    // more data comes, and deletes itself once disconnected.
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRedirect(socket); });
        }
    });

    // 32 random bytes make a 43-character verifier, the shortest the standard allows.
    m_verifier = randomBytes(32).toBase64(base64Url);
    // 16 random bytes give 22 characters; the redirect's state is compared to these bytes as they
    // are.
    m_state = randomBytes(16).toBase64(base64Url);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client_id"), config.appKey);
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("redirect_uri"), m_redirectUri);
    query.addQueryItem(QStringLiteral("code_challenge"),
                       QString::fromLatin1(codeChallenge(m_verifier)));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("state"), QString::fromLatin1(m_state));
    query.addQueryItem(QStringLiteral("token_access_type"), QStringLiteral("offline"));
    // Trailing slashes are cut so that a base path with or without one gives a single slash before
    // oauth2/authorize.
    m_authorizeUrl = config.authUrl;
    QString path = m_authorizeUrl.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    m_authorizeUrl.setPath(path + QStringLiteral("/oauth2/authorize"));
    m_authorizeUrl.setQuery(query);
    // The wait starts only after listening succeeded, so a refused start leaves no timer running.
    m_deadline.start(longestWait);
    return true;
}

void DropboxSignIn::abort() {
    finish(Outcome::Cancelled, QString());
}

// Each socket keeps its own partial request in a dynamic property, so several connections can be
// read at once; once a socket is answered, further data on it is ignored.
void DropboxSignIn::readRedirect(QTcpSocket* socket) {
    if (socket->property("answered").toBool())
        return;
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    // This is checked before looking for the end of the headers, so a peer that never ends them
    // cannot grow the buffer past 16 KiB.
    if (request.size() > longestRequest) {
        answerBrowser(socket, 431, QStringLiteral("Request too large."));
        return;
    }
    if (!request.contains("\r\n\r\n"))
        return;
    // A request line such as "GET /?state=…&code=… HTTP/1.1" splits into method, target and
    // version; value() gives an empty entry on a short line, which then fails the checks below.
    const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
    const QUrl target(QString::fromLatin1(line.value(1)));
    // m_redirected makes a second GET of "/" after the first one get 404 as well.
    if (line.value(0) != "GET" || target.path() != u"/" || m_redirected) {
        // Only the one redirect counts; a browser's favicon request and the like get nothing.
        answerBrowser(socket, 404, QStringLiteral("Not found."));
        return;
    }
    m_redirected = true;
    m_server->close(); // one redirect: nobody else gets to answer
    const QUrlQuery query(target);
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    const QString error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    // The state is compared before error or code is read, so a redirect without this run's state
    // can neither cancel nor complete the sign-in.
    if (state.toLatin1() != m_state) {
        answerBrowser(socket, 400, QStringLiteral("This sign-in was not started by Tonewell."));
        finish(Outcome::Error, QStringLiteral("the sign-in's answer did not match its request"));
        return;
    }
    if (!error.isEmpty()) {
        answerBrowser(socket, 200, QStringLiteral("Sign-in cancelled. You can close this page."));
        // access_denied is reported as Cancelled and any other error as Error, with the
        // description cut to 200 characters.
        finish(error == u"access_denied" ? Outcome::Cancelled : Outcome::Error,
               query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded)
                   .left(200));
        return;
    }
    if (code.isEmpty()) {
        answerBrowser(socket, 400, QStringLiteral("The sign-in gave no code."));
        finish(Outcome::Error, QStringLiteral("the sign-in gave no code"));
        return;
    }
    // The browser is told of success before the token exchange has run; the exchange's result
    // reaches the app only through finished.
    answerBrowser(socket, 200,
                  QStringLiteral("Signed in to Dropbox. You can close this page and go back to "
                                 "Tonewell."));
    exchange(code);
}

// The socket is marked answered first so bytes still arriving are ignored; Connection: close plus
// disconnectFromHost, which lets pending writes go out first, ends the exchange.
void DropboxSignIn::answerBrowser(QTcpSocket* socket, int status, const QString& text) {
    socket->setProperty("answered", true);
    const QByteArray body = "<!doctype html><meta charset=\"utf-8\"><title>Tonewell</title><p>" +
                            text.toHtmlEscaped().toUtf8() + "</p>\n";
    const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                  "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}

// The verifier and the exact redirect address from the authorize request go with the code, since
// the token endpoint matches them against that request.
void DropboxSignIn::exchange(const QString& code) {
    const DropboxConfig& config = m_client.config();
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("code"), code);
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    form.addQueryItem(QStringLiteral("code_verifier"), QString::fromLatin1(m_verifier));
    form.addQueryItem(QStringLiteral("client_id"), config.appKey);
    form.addQueryItem(QStringLiteral("redirect_uri"), m_redirectUri);
    auto call = std::make_shared<DropboxClient::Call>();
    // No bearer token exists yet; this request is identified by client_id and the verifier.
    call->authorized = false;
    call->url = config.apiUrl;
    QString path = call->url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    call->url.setPath(path + QStringLiteral("/oauth2/token"));
    // '+' would read as a space in a form: every reserved character is percent-encoded.
    call->body = form.query(QUrl::FullyEncoded).replace(u'+', QStringLiteral("%2B")).toUtf8();
    call->headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    // The call can end after this object is gone; through the QPointer, both callbacks then do
    // nothing.
    QPointer<DropboxSignIn> self(this);
    call->failed = [self](const DropboxClient::Failure& failure) {
        if (self)
            self->finish(Outcome::Error, failure.message);
    };
    call->completed = [self](QNetworkReply* reply, int status) {
        if (!self)
            return;
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        if (status != 200) {
            const QString reason = answer.value(QStringLiteral("error_description")).toString();
            // Status 0 is treated as no HTTP answer at all; otherwise error_description is
            // preferred, with the bare error code when it is empty.
            self->finish(
                Outcome::Error,
                status == 0
                    ? QStringLiteral("Dropbox could not be reached: ") + reply->errorString()
                    : QStringLiteral("Dropbox refused the sign-in (%1)")
                          .arg(reason.isEmpty() ? answer.value(QStringLiteral("error")).toString()
                                                : reason.left(200)));
            return;
        }
        DropboxTokens tokens;
        tokens.accessToken = answer.value(QStringLiteral("access_token")).toString();
        tokens.refreshToken = answer.value(QStringLiteral("refresh_token")).toString();
        tokens.accountId = answer.value(QStringLiteral("account_id")).toString();
        // For example, 14400 sets the expiry four hours after now, in UTC; an absent or zero value
        // leaves expiresAt unset.
        const qint64 expiresIn = answer.value(QStringLiteral("expires_in")).toInteger(0);
        if (expiresIn > 0)
            tokens.expiresAt = QDateTime::currentDateTimeUtc().addSecs(expiresIn);
        if (tokens.accessToken.isEmpty()) {
            self->finish(Outcome::Error, QStringLiteral("Dropbox gave no token"));
            return;
        }
        QString error;
        // Success is reported only after the tokens are stored, so a failed store is an Error even
        // though Dropbox accepted the sign-in.
        if (!self->m_client.storeTokens(tokens, &error)) {
            self->finish(Outcome::Error, QStringLiteral("The sign-in cannot be kept: ") + error);
            return;
        }
        self->finish(Outcome::Success, QString());
    };
    m_client.send(std::move(call));
}

// The first caller wins, whether timeout, abort, a bad redirect or the exchange's result; later
// calls return at once, so finished is emitted at most once. The log carries only the error text.
void DropboxSignIn::finish(Outcome outcome, const QString& error) {
    if (m_finished)
        return;
    m_finished = true;
    m_deadline.stop();
    if (m_server)
        m_server->close();
    if (outcome == Outcome::Cancelled)
        qCInfo(lcImport) << "Authorization flow was manually canceled by user!";
    else if (outcome == Outcome::Error)
        qCInfo(lcImport).noquote() << QStringLiteral("Error: ") + error;
    Q_EMIT finished(outcome, error);
}

} // namespace tonewell
