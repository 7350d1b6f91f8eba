/*
 * Talks to the Dropbox HTTP API: reads its addresses from the environment, keeps the sign-in
 * tokens as JSON in a secret store, and runs every request through one pipeline. Each request is a
 * shared Call that goes send, then refreshThenRetry when the token needs it, then sendNow,
 * finishCall and retryOrRefuse. retryOrRefuse waits out rate limits, refreshes an expired token
 * once, or signs out when the token is refused. Only after that does the call's completed or
 * failed callback run. rpc wraps this pipeline for JSON routes, and listFolder, getMetadata and
 * lookUpFiles are built on rpc. Tokens load lazily, once, and concurrent calls that need a refresh
 * share one token request.
 */
#include "import/DropboxClient.h"

#include "import/DropboxDownload.h"
#include "import/ImportLog.h"
#include "platform/net/VerifiedTls.h"
#include "platform/secrets/SecretStore.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QTimer>
#include <QUrlQuery>

#ifndef TONEWELL_DROPBOX_BUILT_IN_APP_KEY
#define TONEWELL_DROPBOX_BUILT_IN_APP_KEY ""
#endif

namespace tonewell {

namespace {

const QString secretName = QStringLiteral("dropbox");
// sendNow counts every send of a call, resends after a refresh included. A 429 or 503 is retried
// only while fewer than this many sends have been made.
constexpr int maximumTries = 3;
// A Retry-After beyond this is not waited out: the request fails and says so.
constexpr int longestRetryWaitSeconds = 300;
// A token this close to its expiry is refreshed before it is sent.
constexpr int expiryMarginSeconds = 60;

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString checkUrl(const QUrl& url, const char* variable) {
    const QString name = QString::fromLatin1(variable);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != u"https" && url.scheme() != u"http"))
        return name + QStringLiteral(" is not an https address");
    if (url.scheme() == u"http" && !isLoopbackHost(url.host()))
        return name + QStringLiteral(" must use https (http only to this machine)");
    return {};
}

// Trailing slashes of the base path are trimmed, so base path "/api/" joined with "/2/x" gives
// "/api/2/x" rather than "/api//2/x". The path is expected to begin with '/'.
QUrl joined(const QUrl& base, const QString& path) {
    QUrl url = base;
    QString prefix = url.path();
    while (prefix.endsWith(u'/'))
        prefix.chop(1);
    url.setPath(prefix + path);
    return url;
}

/// The error's tag path ("path/not_found/..") from an API error answer, or its text.
QString errorSummary(const QByteArray& body) {
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    QString summary = object.value(QStringLiteral("error_summary")).toString();
    if (summary.isEmpty())
        summary = object.value(QStringLiteral("error")).toString();
    if (summary.isEmpty())
        summary = QString::fromUtf8(body.left(200)).simplified();
    return summary;
}

// Takes the error object's ".tag", or else the first segment of error_summary:
// "expired_access_token/..." gives "expired_access_token".
QString authErrorTag(const QByteArray& body) {
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QJsonValue error = object.value(QStringLiteral("error"));
    if (error.isObject())
        return error.toObject().value(QStringLiteral(".tag")).toString();
    return object.value(QStringLiteral("error_summary")).toString().section(u'/', 0, 0);
}

} // namespace

DropboxConfig DropboxConfig::fromEnvironment(const QProcessEnvironment& env) {
    DropboxConfig config;
    config.appKey = env.value(QStringLiteral("TONEWELL_DROPBOX_APP_KEY"),
                              QStringLiteral(TONEWELL_DROPBOX_BUILT_IN_APP_KEY));
    config.apiUrl = QUrl(env.value(QStringLiteral("TONEWELL_DROPBOX_API_URL"),
                                   QStringLiteral("https://api.dropboxapi.com")));
    config.contentUrl = QUrl(env.value(QStringLiteral("TONEWELL_DROPBOX_CONTENT_URL"),
                                       QStringLiteral("https://content.dropboxapi.com")));
    config.authUrl = QUrl(env.value(QStringLiteral("TONEWELL_DROPBOX_AUTH_URL"),
                                    QStringLiteral("https://www.dropbox.com")));
    const QString port = env.value(QStringLiteral("TONEWELL_DROPBOX_REDIRECT_PORT"));
    // A port that is set but is not a number in 0..65535 becomes -1, which problem() reports. An
    // unset one keeps the config's own value.
    if (!port.isEmpty()) {
        bool ok = false;
        const int value = port.toInt(&ok);
        config.redirectPort = ok && value >= 0 && value <= 65535 ? value : -1;
    }
    config.extraCaFile = env.value(QStringLiteral("TONEWELL_EXTRA_CA_FILE"));
    return config;
}

// Reports the first problem found, checking the three addresses in order and then the port. An
// empty result means the config is usable. send and logout check this before any request goes out.
QString DropboxConfig::problem() const {
    for (const auto& [url, variable] : {std::pair{apiUrl, "TONEWELL_DROPBOX_API_URL"},
                                        std::pair{contentUrl, "TONEWELL_DROPBOX_CONTENT_URL"},
                                        std::pair{authUrl, "TONEWELL_DROPBOX_AUTH_URL"}}) {
        const QString problem = checkUrl(url, variable);
        if (!problem.isEmpty())
            return problem;
    }
    if (redirectPort < 0)
        return QStringLiteral("TONEWELL_DROPBOX_REDIRECT_PORT is not a port number");
    return {};
}

std::optional<DropboxEntry> DropboxEntry::fromJson(const QJsonObject& object) {
    const QString tag = object.value(QStringLiteral(".tag")).toString();
    if (tag != u"file" && tag != u"folder")
        return std::nullopt; // deleted entries and anything newer
    DropboxEntry entry;
    entry.isFolder = tag == u"folder";
    entry.name = object.value(QStringLiteral("name")).toString();
    entry.pathDisplay = object.value(QStringLiteral("path_display")).toString();
    // Without path_display, the lower-cased path stands in. size is set only when the answer has
    // one.
    if (entry.pathDisplay.isEmpty())
        entry.pathDisplay = object.value(QStringLiteral("path_lower")).toString();
    if (object.contains(QStringLiteral("size")))
        entry.size = object.value(QStringLiteral("size")).toInteger(-1);
    entry.contentHash = object.value(QStringLiteral("content_hash")).toString();
    if (entry.name.isEmpty())
        return std::nullopt;
    return entry;
}

QByteArray DropboxTokens::toJson() const {
    QJsonObject object{{QStringLiteral("access_token"), accessToken},
                       {QStringLiteral("refresh_token"), refreshToken},
                       {QStringLiteral("account_id"), accountId}};
    // Without expires_at, fromJson leaves expiresAt invalid, and send then never refreshes early.
    if (expiresAt.isValid())
        object.insert(QStringLiteral("expires_at"), expiresAt.toSecsSinceEpoch());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<DropboxTokens> DropboxTokens::fromJson(const QByteArray& json) {
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    DropboxTokens tokens;
    tokens.accessToken = object.value(QStringLiteral("access_token")).toString();
    tokens.refreshToken = object.value(QStringLiteral("refresh_token")).toString();
    tokens.accountId = object.value(QStringLiteral("account_id")).toString();
    if (object.contains(QStringLiteral("expires_at")))
        tokens.expiresAt =
            QDateTime::fromSecsSinceEpoch(object.value(QStringLiteral("expires_at")).toInteger());
    // Unparseable JSON reads as an empty object and lands here as nullopt, the same as no stored
    // sign-in.
    if (tokens.accessToken.isEmpty() && tokens.refreshToken.isEmpty())
        return std::nullopt;
    return tokens;
}

DropboxClient::DropboxClient(DropboxConfig config, secrets::SecretStore& secrets, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_secrets(secrets)
    , m_network(new QNetworkAccessManager(this))
    , m_ssl(net::verifiedTlsConfiguration(m_config.extraCaFile)) {
    m_network->setCookieJar(nullptr);
    // Redirects are not followed: a 3xx answer reaches rpc's completed as a status other than 200
    // and is reported as an error.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

DropboxClient::~DropboxClient() = default;

bool DropboxClient::loadTokens() {
    // The store is read only on the first call. A sign-in written to the store later by anything
    // other than storeTokens is not seen.
    if (!m_tokensLoaded) {
        m_tokensLoaded = true;
        if (const auto stored = m_secrets.read(secretName))
            m_tokens = DropboxTokens::fromJson(*stored);
    }
    return m_tokens.has_value();
}

bool DropboxClient::isSignedIn() {
    return loadTokens();
}

// The in-memory tokens change even when the write fails. The return value is only the write's
// result.
bool DropboxClient::storeTokens(const DropboxTokens& tokens, QString* error) {
    m_tokensLoaded = true;
    m_tokens = tokens;
    return m_secrets.write(secretName, tokens.toJson(), error);
}

// signedOutByServer is emitted only when tokens were held, so several refused calls in a row
// announce it once.
void DropboxClient::signOutRevoked() {
    const bool wasSignedIn = m_tokens.has_value();
    m_tokens.reset();
    m_tokensLoaded = true;
    m_secrets.remove(secretName);
    if (wasSignedIn) {
        qCInfo(lcImport) << "Dropbox refused the sign-in; signed out";
        Q_EMIT signedOutByServer();
    }
}

// Local tokens and the stored secret are cleared on every path, whether or not the revoke
// succeeded. done is posted to context's next event turn, so it never runs before logout returns.
void DropboxClient::logout(QObject* context, std::function<void()> done) {
    loadTokens();
    auto finish = [this, context, done = std::move(done)] {
        m_tokens.reset();
        m_tokensLoaded = true;
        m_secrets.remove(secretName);
        QTimer::singleShot(0, context, done);
    };
    if (!m_tokens || m_tokens->accessToken.isEmpty() || !m_config.problem().isEmpty()) {
        finish();
        return;
    }
    QNetworkRequest request =
        makeRequest(joined(m_config.apiUrl, QStringLiteral("/2/auth/token/revoke")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + m_tokens->accessToken.toUtf8());
    // The revoke route takes no argument, sent as the JSON body null.
    QNetworkReply* reply = m_network->post(request, QByteArrayLiteral("null"));
    connect(reply, &QNetworkReply::finished, this, [reply, finish] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError)
            qCInfo(lcImport).noquote() << "Dropbox token not revoked:" << reply->errorString();
        finish();
    });
}

// Looks only at the text after the last dot, case-insensitively: "a.MP3" passes, while "a" and
// "a.mp3.zip" do not.
bool DropboxClient::isAudioName(const QString& name) {
    static const QStringList extensions{QStringLiteral("mp3"),  QStringLiteral("m4a"),
                                        QStringLiteral("aiff"), QStringLiteral("wav"),
                                        QStringLiteral("flac"), QStringLiteral("aac"),
                                        QStringLiteral("ac3"),  QStringLiteral("au")};
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    return extensions.contains(name.mid(dot + 1), Qt::CaseInsensitive);
}

QByteArray DropboxClient::apiArgument(const QJsonObject& argument) {
    const QString json = QString::fromUtf8(QJsonDocument(argument).toJson(QJsonDocument::Compact));
    QByteArray ascii;
    ascii.reserve(json.size());
    for (const QChar c : json) {
        if (c.unicode() < 0x80) {
            ascii.append(static_cast<char>(c.unicode()));
        } else {
            ascii.append("\\u");
            ascii.append(QByteArray::number(c.unicode(), 16).rightJustified(4, '0'));
        }
    }
    return ascii;
}

QNetworkRequest DropboxClient::makeRequest(const QUrl& url) const {
    QNetworkRequest request(url);
    // The transfer timeout is the idle timeout: connecting, and any pause in the answer.
    request.setTransferTimeout(static_cast<int>(m_config.timeout.count()));
    request.setSslConfiguration(m_ssl);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("Tonewell/" TONEWELL_VERSION));
    return request;
}

void DropboxClient::send(std::shared_ptr<Call> call) {
    // Config and sign-in failures are posted to the next event turn, so failed never runs inside
    // send. They are skipped if the call is cancelled by then.
    if (const QString problem = m_config.problem(); !problem.isEmpty()) {
        QTimer::singleShot(0, this, [call, problem] {
            if (!call->cancelled)
                call->failed(Failure{problem});
        });
        return;
    }
    if (call->authorized) {
        if (!loadTokens()) {
            QTimer::singleShot(0, this, [call] {
                if (!call->cancelled)
                    call->failed(Failure{QStringLiteral("Not signed in to Dropbox"), true});
            });
            return;
        }
        // A token that expires within 60 s is refreshed first; for example, one expiring in 30 s
        // is. Refreshing needs a refresh token and happens at most once per call.
        const bool expiring =
            m_tokens->expiresAt.isValid() &&
            QDateTime::currentDateTimeUtc().secsTo(m_tokens->expiresAt) < expiryMarginSeconds;
        if ((expiring || m_tokens->accessToken.isEmpty()) && !m_tokens->refreshToken.isEmpty() &&
            !call->refreshed) {
            refreshThenRetry(std::move(call));
            return;
        }
    }
    sendNow(std::move(call));
}

void DropboxClient::sendNow(std::shared_ptr<Call> call) {
    if (call->cancelled)
        return;
    // Counted before either branch below, so transfers and plain requests share the retry limit.
    ++call->tries;
    // A call with its own transfer does its own request; it is only given the Authorization value,
    // which is empty for unauthorized calls.
    if (call->transfer) {
        call->transfer(call->authorized && m_tokens ? "Bearer " + m_tokens->accessToken.toUtf8()
                                                    : QByteArray());
        return;
    }
    QNetworkRequest request = makeRequest(call->url);
    for (const auto& [name, value] : call->headers)
        request.setRawHeader(name, value);
    if (call->authorized && m_tokens)
        request.setRawHeader("Authorization", "Bearer " + m_tokens->accessToken.toUtf8());
    QNetworkReply* reply = m_network->post(request, call->body);
    call->reply = reply;
    // attach gets the reply before any of its data has been read.
    if (call->attach)
        call->attach(reply);
    connect(reply, &QNetworkReply::finished, this, [this, call, reply] {
        reply->deleteLater();
        if (call->cancelled)
            return;
        finishCall(call, reply);
    });
}

// The body is read here only for a 401 on an authorized call, because only then does retryOrRefuse
// need it. In every other case it stays unread for completed.
void DropboxClient::finishCall(const std::shared_ptr<Call>& call, QNetworkReply* reply) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = status == 401 && call->authorized ? reply->readAll() : QByteArray();
    if (!retryOrRefuse(call, status, body, reply->rawHeader("Retry-After")))
        call->completed(reply, status);
}

// Returns true when it has taken the call over, by scheduling a resend, starting a refresh or
// failing the call. False hands the reply to completed. An unauthorized call's 401 also goes to
// completed.
bool DropboxClient::retryOrRefuse(const std::shared_ptr<Call>& call, int status,
                                  const QByteArray& body, const QByteArray& retryAfter) {
    if (status == 401 && call->authorized) {
        const QString tag = authErrorTag(body);
        if (tag == u"expired_access_token" && !call->refreshed && m_tokens &&
            !m_tokens->refreshToken.isEmpty()) {
            refreshThenRetry(call);
            return true;
        }
        // This branch covers an invalid token, and an expired one that cannot be refreshed or was
        // already refreshed once.
        if (tag == u"invalid_access_token" || tag == u"expired_access_token") {
            signOutRevoked();
            call->failed(
                Failure{QStringLiteral("Dropbox refused the sign-in; sign in again"), true});
            return true;
        }
        // Any other 401 tag fails the call but keeps the sign-in.
        call->failed(Failure{QStringLiteral("Dropbox refused the request (%1)").arg(tag)});
        return true;
    }
    if ((status == 429 || status == 503) && call->tries < maximumTries) {
        bool ok = false;
        // A missing, non-numeric or negative Retry-After waits 1 s. "Retry-After: 5" on the first
        // send resends after 5 s. A wait over 300 s, or a third 429, falls through to completed
        // with that status.
        int seconds = retryAfter.trimmed().toInt(&ok);
        if (!ok || seconds < 0)
            seconds = 1;
        if (seconds <= longestRetryWaitSeconds) {
            qCInfo(lcImport).noquote() << QStringLiteral("Dropbox asked to wait %1 s (status %2)")
                                              .arg(seconds)
                                              .arg(status);
            QTimer::singleShot(std::chrono::seconds(seconds), this,
                               [this, call] { sendNow(call); });
            return true;
        }
    }
    return false;
}

// Callers check that a refresh token exists before calling this. Setting refreshed limits each
// call to one refresh. Calls that arrive while a refresh runs wait for its answer.
void DropboxClient::refreshThenRetry(std::shared_ptr<Call> call) {
    call->refreshed = true;
    m_waitingForRefresh.push_back(std::move(call));
    if (m_refreshing)
        return;
    m_refreshing = true;
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    form.addQueryItem(QStringLiteral("refresh_token"), m_tokens->refreshToken);
    form.addQueryItem(QStringLiteral("client_id"), m_config.appKey);
    QNetworkRequest request = makeRequest(joined(m_config.apiUrl, QStringLiteral("/oauth2/token")));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply* reply = m_network->post(request, form.toString(QUrl::FullyEncoded).toUtf8());
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        m_refreshing = false;
        std::vector<std::shared_ptr<Call>> waiting;
        // The list is taken and emptied before any waiter runs, so a waiter that needs a refresh
        // again starts a new one with a fresh list.
        waiting.swap(m_waitingForRefresh);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        const QString access = answer.value(QStringLiteral("access_token")).toString();
        if (status == 200 && !access.isEmpty() && m_tokens) {
            m_tokens->accessToken = access;
            const qint64 expiresIn = answer.value(QStringLiteral("expires_in")).toInteger(0);
            // Without a positive expires_in, expiresAt becomes invalid and the token is no longer
            // refreshed ahead of time.
            m_tokens->expiresAt =
                expiresIn > 0 ? QDateTime::currentDateTimeUtc().addSecs(expiresIn) : QDateTime();
            m_secrets.write(secretName, m_tokens->toJson());
            qCInfo(lcImport) << "Dropbox access token refreshed";
            for (auto& waiter : waiting)
                sendNow(waiter);
            return;
        }
        Failure failure;
        // Any other status keeps the tokens, and the waiting calls fail with the network error.
        if (status == 400 || status == 401) {
            // The refresh token itself was refused: the app's access was revoked.
            signOutRevoked();
            failure = {QStringLiteral("Dropbox refused the sign-in; sign in again"), true};
        } else {
            failure = {QStringLiteral("Dropbox could not be reached: ") + reply->errorString()};
        }
        for (auto& waiter : waiting) {
            if (!waiter->cancelled)
                waiter->failed(failure);
        }
    });
}

void DropboxClient::rpc(const QString& route, const QJsonObject& argument, QObject* context,
                        std::function<void(std::variant<QJsonObject, Failure>)> done) {
    auto call = std::make_shared<Call>();
    call->url = joined(m_config.apiUrl, route);
    call->body = QJsonDocument(argument).toJson(QJsonDocument::Compact);
    call->headers.emplace_back("Content-Type", "application/json");
    QPointer<QObject> guard(context);
    // Through the QPointer, neither callback calls done once context is destroyed.
    call->failed = [guard, done](const Failure& failure) {
        if (guard)
            done(failure);
    };
    call->completed = [guard, done](QNetworkReply* reply, int status) {
        if (!guard)
            return;
        const QByteArray body = reply->readAll();
        // A status of 0 with an error means no HTTP answer arrived. An error answer that carries a
        // status falls through to the status checks below.
        if (reply->error() != QNetworkReply::NoError && status == 0) {
            done(Failure{QStringLiteral("Dropbox could not be reached: ") + reply->errorString()});
            return;
        }
        if (status == 200) {
            const QJsonDocument document = QJsonDocument::fromJson(body);
            if (document.isObject()) {
                done(document.object());
                return;
            }
            done(Failure{QStringLiteral("Dropbox gave an answer that is not JSON")});
            return;
        }
        const QString summary = errorSummary(body);
        Failure failure{QStringLiteral("Dropbox error %1: %2").arg(status).arg(summary)};
        // For example, a 409 whose summary is "path/not_found/..." sets notFound, which
        // lookUpFiles turns into "no such file".
        failure.notFound = status == 409 && summary.contains(QStringLiteral("not_found"));
        done(failure);
    };
    send(std::move(call));
}

void DropboxClient::listFolder(const QString& path, QObject* context,
                               std::function<void(ListResult)> done) {
    // "/" becomes the empty path. "Music/" becomes "/Music", and repeated trailing slashes are
    // trimmed.
    QString folder = path == u"/" ? QString() : path;
    if (!folder.isEmpty() && !folder.startsWith(u'/'))
        folder.prepend(u'/');
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    // Each page's answer asks for the next with a copy of itself, until the listing ends.
    struct Pager {
        DropboxClient* client;
        QPointer<QObject> guard;
        // Shared by every copy of the pager, so entries build up across pages.
        std::shared_ptr<QList<DropboxEntry>> entries;
        std::function<void(ListResult)> done;

        void operator()(std::variant<QJsonObject, Failure> answer) const {
            if (!guard)
                return;
            if (auto* failure = std::get_if<Failure>(&answer)) {
                done(*failure);
                return;
            }
            const QJsonObject& result = std::get<QJsonObject>(answer);
            const QJsonValue list = result.value(QStringLiteral("entries"));
            if (!list.isArray()) {
                done(Failure{QStringLiteral("Dropbox gave no listing")});
                return;
            }
            for (const QJsonValue& value : list.toArray()) {
                if (auto entry = DropboxEntry::fromJson(value.toObject()))
                    entries->append(*entry);
            }
            const QString cursor = result.value(QStringLiteral("cursor")).toString();
            if (result.value(QStringLiteral("has_more")).toBool()) {
                if (cursor.isEmpty()) {
                    done(Failure{QStringLiteral("Dropbox gave no cursor for the rest")});
                    return;
                }
                // The continuation uses guard as its context, so destroying the caller's context
                // ends the chain without calling done.
                client->rpc(QStringLiteral("/2/files/list_folder/continue"),
                            {{QStringLiteral("cursor"), cursor}}, guard, *this);
                return;
            }
            done(*entries);
        }
    };
    rpc(QStringLiteral("/2/files/list_folder"), {{QStringLiteral("path"), folder}}, context,
        Pager{this, context, std::make_shared<QList<DropboxEntry>>(), std::move(done)});
}

void DropboxClient::getMetadata(const QString& path, QObject* context,
                                std::function<void(EntryResult)> done) {
    QString target = path;
    if (!target.startsWith(u'/'))
        target.prepend(u'/');
    while (target.size() > 1 && target.endsWith(u'/'))
        target.chop(1);
    // Paths such as "", "/" or "//" all normalise to "/".
    if (target == u"/") {
        // The root has no metadata; it is a folder.
        DropboxEntry root;
        root.isFolder = true;
        root.name = QStringLiteral("/");
        // Posted to the next turn, so done never runs before getMetadata returns, matching the
        // network path.
        QTimer::singleShot(0, context, [done, root] { done(root); });
        return;
    }
    rpc(QStringLiteral("/2/files/get_metadata"), {{QStringLiteral("path"), target}}, context,
        [done](std::variant<QJsonObject, Failure> answer) {
            if (auto* failure = std::get_if<Failure>(&answer)) {
                done(*failure);
                return;
            }
            if (auto entry = DropboxEntry::fromJson(std::get<QJsonObject>(answer)))
                done(*entry);
            else
                done(Failure{QStringLiteral("Dropbox gave no entry")});
        });
}

void DropboxClient::lookUpFiles(const QStringList& paths, QObject* context,
                                std::function<void(QList<RemoteFile>, QStringList)> done) {
    // Every lookup is sent at once. Answers are stored by position, so files and messages keep the
    // order of paths whatever order the answers arrive in.
    struct Lookup {
        QList<std::optional<RemoteFile>> files;
        QStringList refused; ///< by position; empty where the file was taken
        qsizetype left = 0;
    };
    auto lookup = std::make_shared<Lookup>();
    lookup->files.resize(paths.size());
    lookup->refused.resize(paths.size());
    lookup->left = paths.size();
    // An empty list still answers asynchronously, with nothing found and nothing refused.
    if (paths.isEmpty()) {
        QTimer::singleShot(0, context, [done] { done({}, {}); });
        return;
    }
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString path = paths[i];
        getMetadata(path, context, [lookup, i, path, done](EntryResult result) {
            if (const auto* failure = std::get_if<Failure>(&result)) {
                lookup->refused[i] =
                    (failure->notFound ? QStringLiteral("%1: no such file in Dropbox").arg(path)
                                       : QStringLiteral("%1: %2").arg(path, failure->message));
            } else {
                const DropboxEntry& entry = std::get<DropboxEntry>(result);
                if (entry.isFolder)
                    lookup->refused[i] = QStringLiteral("%1 is a folder").arg(path);
                else if (!isAudioName(entry.name))
                    lookup->refused[i] = QStringLiteral("%1 is not an audio file").arg(path);
                else
                    lookup->files[i] = entry.remoteFile();
            }
            // done runs once, when the last answer arrives. If context is destroyed first, rpc
            // drops the answers and done never runs.
            if (--lookup->left > 0)
                return;
            QList<RemoteFile> files;
            for (const auto& file : lookup->files) {
                if (file)
                    files.append(*file);
            }
            QStringList refused = lookup->refused;
            refused.removeAll(QString());
            done(files, refused);
        });
    }
}

// The transfer is bound to this client, which must outlive it.
std::unique_ptr<DownloadTransfer> DropboxClient::download(const RemoteFile& file,
                                                          const QString& musicFolder) {
    return std::make_unique<DropboxDownload>(*this, file, musicFolder);
}

} // namespace tonewell
