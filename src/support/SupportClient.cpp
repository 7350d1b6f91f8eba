/*
 * Builds the support server's settings from the environment, checks them, and sends the server's
 * three JSON POST requests through one QNetworkAccessManager. fromEnvironment keeps the first
 * problem it finds, and problem() repeats the main checks for configs built in code; isConfigured
 * gates every post. post composes the URL, TLS settings, headers and Basic authorization, caps the
 * answer size, and turns the finished reply into an Answer for the per-request completion. Request
 * handles let callers abort, marking the reply so the finished handler returns without calling the
 * completion.
 */
#include "support/SupportClient.h"

#include "platform/net/VerifiedTls.h"
#include "support/SupportLog.h"
#include "support/SystemInfoCollector.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QTimer>

namespace tonewell::support {

namespace {

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

SupportConfig SupportConfig::fromEnvironment(const QProcessEnvironment& env) {
    SupportConfig config;
    const QString url = env.value(QStringLiteral("TONEWELL_SUPPORT_URL"));
    config.baseUrl = QUrl(url, QUrl::StrictMode);
    config.user = env.value(QStringLiteral("TONEWELL_SUPPORT_USER"));
    config.password = env.value(QStringLiteral("TONEWELL_SUPPORT_PASSWORD"));
    config.extraCaFile = env.value(QStringLiteral("TONEWELL_EXTRA_CA_FILE"));

    // The checks run in order and only the first failure is kept: an http address to a remote host
    // with no user set reports the https rule, not the missing user.
    const QString scheme = config.baseUrl.scheme();
    if (url.isEmpty()) {
        config.m_problem = QStringLiteral("TONEWELL_SUPPORT_URL is not set");
    } else if (!config.baseUrl.isValid() || config.baseUrl.host().isEmpty() ||
               (scheme != u"https" && scheme != u"http")) {
        config.m_problem = QStringLiteral("TONEWELL_SUPPORT_URL is not an https address");
    } else if (scheme == u"http" && !isLoopbackHost(config.baseUrl.host())) {
        config.m_problem =
            QStringLiteral("TONEWELL_SUPPORT_URL must use https (http only to this machine)");
    } else if (!config.baseUrl.userInfo().isEmpty()) {
        config.m_problem = QStringLiteral(
            "TONEWELL_SUPPORT_URL must not hold credentials (set TONEWELL_SUPPORT_USER and "
            "TONEWELL_SUPPORT_PASSWORD)");
    } else if (config.user.isEmpty() && config.password.isEmpty()) {
        config.m_problem =
            QStringLiteral("TONEWELL_SUPPORT_USER and TONEWELL_SUPPORT_PASSWORD are not set");
    } else if (config.user.isEmpty()) {
        config.m_problem = QStringLiteral("TONEWELL_SUPPORT_USER is not set");
    } else if (config.password.isEmpty()) {
        config.m_problem = QStringLiteral("TONEWELL_SUPPORT_PASSWORD is not set");
    }
    return config;
}

// m_problem wins when set; otherwise a config filled in field by field gets the URL and scheme
// checks, with one combined message for any missing credential.
QString SupportConfig::problem() const {
    if (!m_problem.isEmpty())
        return m_problem;
    // A config built in code is checked here too.
    if (!baseUrl.isValid() || baseUrl.host().isEmpty())
        return QStringLiteral("TONEWELL_SUPPORT_URL is not an https address");
    // https passes; http passes only to localhost or a loopback address; any other scheme fails.
    if (baseUrl.scheme() != u"https" &&
        !(baseUrl.scheme() == u"http" && isLoopbackHost(baseUrl.host())))
        return QStringLiteral("TONEWELL_SUPPORT_URL must use https (http only to this machine)");
    if (user.isEmpty() || password.isEmpty())
        return QStringLiteral("TONEWELL_SUPPORT_USER and TONEWELL_SUPPORT_PASSWORD must be set");
    return {};
}

SupportClient::SupportClient(SupportConfig config, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_network(new QNetworkAccessManager(this))
    , m_ssl(net::verifiedTlsConfiguration(m_config.extraCaFile)) {
    // Nothing is cached or kept between runs: answers hold the user's e-mail address.
    m_network->setCookieJar(nullptr);
    // Redirects are followed only to the same scheme, host and port, so a redirect cannot send the
    // request elsewhere.
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

SupportClient::~SupportClient() = default;

// The pointer is cleared first so a second abort does nothing, and the property is set before
// abort() so the finished handler, whenever it runs, skips the completion.
void SupportClient::Request::abort() {
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply.clear();
        reply->setProperty("tonewellAborted", true);
        reply->abort();
    }
}

SupportClient::Request SupportClient::post(const QString& path, const QByteArray& body,
                                           bool acceptJson, QObject* context,
                                           std::function<void(const Answer&)> done) {
    if (!isConfigured()) {
        // Nothing is sent; the failed Answer arrives through a zero-delay timer on context, so the
        // completion never runs before post returns, and not at all if context is destroyed first.
        QTimer::singleShot(0, context, [done] { done(Answer{}); });
        return {};
    }
    // Trailing slashes are trimmed before the path is appended: a base path /api/ with
    // /email/api/file_delete gives /api/email/api/file_delete, with no double slash.
    QUrl url = m_config.baseUrl;
    QString base = url.path();
    while (base.endsWith(u'/'))
        base.chop(1);
    url.setPath(base + path);

    QNetworkRequest request(url);
    // The transfer is aborted when no data moves for this long, 60 s by default.
    request.setTransferTimeout(static_cast<int>(m_config.timeout.count()));
    request.setSslConfiguration(m_ssl);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("Tonewell/" TONEWELL_VERSION));
    if (acceptJson)
        request.setRawHeader("Accept", "application/json");
    // The header is built per request from user:password in UTF-8, Base64-encoded.
    request.setRawHeader("Authorization",
                         "Basic " + (m_config.user + u':' + m_config.password).toUtf8().toBase64());

    QNetworkReply* reply = m_network->post(request, body);
    // A huge answer is cut off rather than read into memory.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > maximumAnswerSize || total > maximumAnswerSize) {
            reply->setProperty("tonewellTooLarge", true);
            reply->abort();
        }
    });
    // With context as receiver, the handler runs on context's thread and only while context
    // exists.
    connect(reply, &QNetworkReply::finished, context, [reply, done = std::move(done)] {
        reply->deleteLater();
        // Aborted through Request::abort: the completion is not called at all.
        if (reply->property("tonewellAborted").toBool())
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid())
            qCDebug(lcSupport).noquote()
                << QStringLiteral("response code : ") + QString::number(status.toInt());
        Answer answer;
        // An answer cut off for size stays a failure, ok false and empty body.
        if (reply->property("tonewellTooLarge").toBool()) {
            qCDebug(lcSupport).noquote() << "Error from server: the answer is too large";
        } else if (reply->error() != QNetworkReply::NoError) {
            qCDebug(lcSupport).noquote()
                << QStringLiteral("Error from server: ") + reply->errorString();
        } else {
            // Only status 200 counts as ok; a 204, say, gives ok false with the body still read.
            answer.ok = status.toInt() == 200;
            // Reading one byte past the limit tells a body of exactly 1048576 bytes, which is
            // kept, from a larger one, which becomes a failure.
            answer.body = reply->read(maximumAnswerSize + 1);
            if (answer.body.size() > maximumAnswerSize) {
                answer.ok = false;
                answer.body.clear();
            }
        }
        done(answer);
    });
    return Request(reply);
}

SupportClient::Request
SupportClient::uploadImage(const UploadImageModel& model, QObject* context,
                           std::function<void(std::optional<QString>)> done) {
    return post(QStringLiteral("/email_brightfold/api/file_upload"), model.toJson(), false, context,
                [done = std::move(done)](const Answer& answer) {
                    // A uid is reported only for a 200 answer whose body parses to an object with
                    // a string uid; every other outcome gives nullopt.
                    std::optional<QString> uid;
                    if (answer.ok) {
                        if (const std::optional<UID> parsed = UID::fromJson(answer.body))
                            uid = parsed->uid;
                    }
                    done(uid);
                });
}

SupportClient::Request SupportClient::deleteImage(const QString& uid, QObject* context,
                                                  std::function<void(bool)> done) {
    return post(QStringLiteral("/email/api/file_delete"), UID{uid}.toJson(), false, context,
                [done = std::move(done)](const Answer& answer) { done(answer.ok); });
}

SupportClient::Request SupportClient::sendReport(const UserInfo& report, QObject* context,
                                                 std::function<void(bool)> done) {
    return post(QStringLiteral("/email_brightfold/api/send_email"), report.toJson(), true, context,
                [done = std::move(done)](const Answer& answer) { done(answer.ok); });
}

} // namespace tonewell::support
