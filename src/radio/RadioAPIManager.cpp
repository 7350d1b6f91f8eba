/*
 * Talks to the radio directory and the geo service over HTTP. Each request goes through get(),
 * which applies a transfer timeout, peer verification, a size limit and hand-checked redirects,
 * and counts pending replies so that idle() fires when the last one is destroyed. Directory calls
 * first wait for a server list, either configured from the environment or discovered once from the
 * list URL. They then try the servers in turn, starting from the last one that answered, and move
 * on only when a server is unreachable. Station lists are decoded; cached ones are answered from
 * the data cache first and then refreshed from the network.
 */
#include "radio/RadioAPIManager.h"

#include "radio/RadioAPIGeo.h"
#include "radio/RadioLog.h"
#include "store/DataCache.h"
#include "store/DefaultManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QTimer>
#include <algorithm>

namespace tonewell {
namespace {

// The dynamic property under which a reply carries the reason this code stopped it. A set value
// makes the reply count as failed, whatever its network error says.
const char* const abortReason = "tonewellAbortReason";

// Only absolute http or https addresses with a host pass; relative or file URLs fail.
bool isWebUrl(const QUrl& url) {
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") &&
           !url.host().isEmpty();
}

// Keeps only scheme, host and port, dropping path, query and user info; the port stays -1 when the
// URL had none.
QUrl origin(const QUrl& url) {
    QUrl base;
    base.setScheme(url.scheme());
    base.setHost(url.host());
    base.setPort(url.port());
    return base;
}

// Trailing slashes of the base path are removed before the path is appended, and every caller's
// path starts with a slash: base path "/api/" with "/json/x" gives "/api/json/x". The query is set
// only when one is given.
QUrl withPath(QUrl base, const QString& path, const QString& encodedQuery) {
    QString prefix = base.path();
    while (prefix.endsWith(u'/'))
        prefix.chop(1);
    base.setPath(prefix + path);
    if (!encodedQuery.isEmpty())
        base.setQuery(encodedQuery, QUrl::StrictMode);
    return base;
}

// Network and status failures share this kind; only station JSON that cannot be decoded uses
// decodingFailed.
APIError failure(const QString& description) {
    return APIError{APIError::Kind::failedToGetData, description};
}

} // namespace

// Reads optional overrides from the environment: a comma-separated list of directory servers, and
// single addresses for the server list and the geo service. Empty variables leave those fields as
// a default config has them.
RadioAPIConfig RadioAPIConfig::fromEnvironment(const QProcessEnvironment& env) {
    RadioAPIConfig config;
    const QString servers = env.value(QStringLiteral("TONEWELL_RADIO_BROWSER_URL")).trimmed();
    if (!servers.isEmpty()) {
        for (const QString& text : servers.split(u',', Qt::SkipEmptyParts)) {
            const QUrl url(text.trimmed(), QUrl::StrictMode);
            // A bad address is still added to the list. `problem` holds its message, and a later
            // bad entry replaces an earlier one's.
            if (!isWebUrl(url))
                config.problem = QStringLiteral("TONEWELL_RADIO_BROWSER_URL holds an address that "
                                                "is not http or https: ") +
                                 text.trimmed();
            config.servers << url;
        }
    }
    const auto single = [&](const char* name, QUrl& into) {
        const QString text = env.value(QLatin1StringView(name)).trimmed();
        if (text.isEmpty())
            return;
        const QUrl url(text, QUrl::StrictMode);
        if (!isWebUrl(url))
            config.problem = QLatin1StringView(name) +
                             QStringLiteral(" is not an http or https address: ") + text;
        into = url;
    };
    single("TONEWELL_RADIO_BROWSER_SERVERS_URL", config.serverListUrl);
    single("TONEWELL_GEO_URL", config.geoUrl);
    return config;
}

RadioAPIManager::RadioAPIManager(RadioAPIConfig config, DataCache& cache, DefaultManager& defaults,
                                 QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_cache(cache)
    , m_defaults(defaults)
    , m_network(new QNetworkAccessManager(this))
    , m_servers(m_config.servers) {
    m_network->setCookieJar(nullptr);
}

RadioAPIManager::~RadioAPIManager() = default;

// The discovered servers are never consulted here, so the same path and query give the same URL,
// and thus the same cache key, whichever server answers.
QUrl RadioAPIManager::directoryUrl(const QString& path, const QString& encodedQuery) const {
    const QUrl base =
        m_config.servers.isEmpty() ? origin(m_config.serverListUrl) : m_config.servers.first();
    return withPath(base, path, encodedQuery);
}

void RadioAPIManager::get(const QUrl& url, std::function<void(QNetworkReply*)> done,
                          int redirects) {
    QNetworkRequest request(url);
    // The configured timeout is in milliseconds, as setTransferTimeout expects.
    request.setTransferTimeout(static_cast<int>(m_config.timeout.count()));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("Tonewell/" TONEWELL_VERSION));
    // Redirects are followed here, so that each hop's scheme is checked and counted.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);

    // m_pending counts replies until each is destroyed, redirect hops included. The next hop is
    // counted before the previous reply's deferred deletion, so idle() fires only after the last
    // reply of all requests is gone.
    QNetworkReply* reply = m_network->get(request);
    ++m_pending;
    connect(reply, &QNetworkReply::destroyed, this, [this] {
        if (--m_pending == 0)
            Q_EMIT idle();
    });
    const qint64 limit = m_config.maximumAnswerSize;
    // The size reason is set before the abort, so the finished handler and the callers report it
    // instead of a plain cancellation. The message gives the limit in whole MB: 5242880 bytes
    // reads "5 MB".
    const auto tooLarge = [reply, limit] {
        reply->setProperty(
            abortReason,
            QStringLiteral("the answer is larger than %1 MB").arg(limit / (1024 * 1024)));
        reply->abort();
    };
    // Refused as soon as the headers announce too much, and again during the download when no
    // length or a smaller one was announced.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, limit, tooLarge] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > limit)
            tooLarge();
    });
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [limit, tooLarge](qint64 received, qint64) {
                if (received > limit)
                    tooLarge();
            });
    // Runs once per hop. The reply is scheduled for deletion first, so `done` may use it only
    // during its call.
    connect(reply, &QNetworkReply::finished, this, [this, reply, redirects, done] {
        reply->deleteLater();
        const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
        // A redirect is followed only when this code has not already stopped the reply. The target
        // is resolved against the reply's URL, so relative targets work.
        if (target.isValid() && reply->property(abortReason).isNull()) {
            const QUrl next = reply->url().resolved(target.toUrl());
            if (!isWebUrl(next)) {
                reply->setProperty(abortReason,
                                   QStringLiteral("redirected to an address that is not http or "
                                                  "https: ") +
                                       next.toString());
            } else if (redirects >= maximumRedirects) {
                // `redirects` counts the hops already made, starting at 0 for the first request,
                // so at most maximumRedirects hops are followed.
                reply->setProperty(abortReason,
                                   QStringLiteral("more than %1 redirects").arg(maximumRedirects));
            } else {
                get(next, done, redirects + 1);
                // This hop's reply is dropped without calling `done`; only the last hop's reply
                // reaches it.
                return;
            }
        }
        // A redirect that fails a check reaches `done` as the redirecting reply, with abortReason
        // set.
        done(reply);
    });
}

// Runs `then` at once when servers are known. Otherwise it is queued, and one discovery serves all
// waiters.
void RadioAPIManager::withServers(std::function<void()> then) {
    if (!m_servers.isEmpty()) {
        then();
        return;
    }
    m_waitingForServers.append(std::move(then));
    if (!m_discovering)
        discoverServers();
}

void RadioAPIManager::discoverServers() {
    m_discovering = true;
    get(m_config.serverListUrl, [this](QNetworkReply* reply) {
        QList<QUrl> found;
        if (reply->error() == QNetworkReply::NoError) {
            // An answer that is not a JSON array gives an empty list, and entries without a usable
            // name are skipped; either way the fallback may end up the only server.
            const QJsonArray list = QJsonDocument::fromJson(reply->readAll()).array();
            for (const QJsonValue& entry : list) {
                QUrl server;
                server.setScheme(m_config.serverListUrl.scheme());
                server.setAuthority(entry.toObject().value(u"name").toString());
                if (isWebUrl(server) && !found.contains(server))
                    found << server;
            }
            // Spread the load as the directory asks: each client starts at a random server.
            std::shuffle(found.begin(), found.end(), *QRandomGenerator::global());
        } else {
            qCWarning(lcRadio).noquote()
                << QStringLiteral("Could not read the directory's server list: ") +
                       reply->errorString();
        }
        // The list's own host is a server of the directory too: the last resort.
        const QUrl fallback = origin(m_config.serverListUrl);
        if (!found.contains(fallback))
            found << fallback;
        // After discovery the list is never empty, since the fallback is always added, so
        // tryServer's modulo divides by a non-zero count.
        m_servers = found;
        m_discovering = false;
        // The waiting list is swapped out first. A callback that starts another directory call
        // then finds servers known and runs at once, instead of joining the list being walked.
        const auto waiting = std::exchange(m_waitingForServers, {});
        for (const auto& then : waiting)
            then();
    });
}

void RadioAPIManager::fetchFromDirectory(const QString& path, const QString& encodedQuery,
                                         QObject* context, FetchDone done) {
    // The guard drops the result when the context object is destroyed before the answer arrives;
    // the request itself still runs.
    QPointer<QObject> guard(context);
    withServers([this, path, encodedQuery, guard, done = std::move(done)] {
        // Each fetch starts at the server that last answered.
        tryServer(m_currentServer, path, encodedQuery, guard, done);
    });
}

void RadioAPIManager::tryServer(int index, QString path, QString encodedQuery,
                                QPointer<QObject> context, FetchDone done) {
    const int count = static_cast<int>(m_servers.size());
    const QUrl url = withPath(m_servers.at(index % count), path, encodedQuery);
    // `index` keeps growing past the list's size and is wrapped by the modulo, while `tried`
    // counts the servers used in this fetch: with 3 servers and a start at 2, indexes 2, 3 and 4
    // give tried 1, 2 and 3.
    const int tried = (index - m_currentServer + count) % count + 1;
    get(url, [this, index, tried, count, path, encodedQuery, context, done](QNetworkReply* reply) {
        const QString aborted = reply->property(abortReason).toString();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        Fetched fetched;
        bool unreachable = false;
        // An abort by this code, for size or a redirect, counts as an answer rather than an
        // unreachable server, so no other server is tried.
        if (!aborted.isEmpty()) {
            fetched.error = failure(aborted);
        } else if (reply->error() == QNetworkReply::OperationCanceledError) {
            fetched.error = failure(QStringLiteral("no answer from %1 within %2 s")
                                        .arg(reply->url().host())
                                        .arg(m_config.timeout.count() / 1000.0));
            unreachable = true;
        } else if (reply->error() != QNetworkReply::NoError) {
            fetched.error = failure(reply->errorString());
            // Errors with no HTTP status, such as a refused connection or a failed lookup, and 5xx
            // statuses move on to the next server; other statuses are final.
            unreachable = status == 0 || status >= 500;
        } else if (status >= 300) {
            // Only a status without a network error gets here, such as a 3xx reply with no
            // redirect target.
            fetched.error =
                failure(QStringLiteral("the directory answered with status %1").arg(status));
        } else {
            fetched.body = reply->readAll();
            // A successful status with an empty body is a failure too.
            if (fetched.body.isEmpty())
                fetched.error = failure(QStringLiteral("the directory sent no data"));
        }
        // Once every server has been tried, the last error is delivered even when that server was
        // unreachable.
        if (unreachable && tried < count) {
            qCWarning(lcRadio).noquote()
                << QStringLiteral("Directory server failed, trying the next one: ") +
                       fetched.error->description;
            tryServer(index + 1, path, encodedQuery, context, done);
            return;
        }
        // Only a server that answered, even with an error, becomes the start for later fetches.
        if (!unreachable)
            m_currentServer = index % count;
        if (context)
            done(fetched);
    });
}

void RadioAPIManager::cachedList(const QString& path, const QString& encodedQuery, QObject* context,
                                 Completion done, std::function<void()> onFresh,
                                 bool alwaysDeliverFresh) {
    const QString key = directoryUrl(path, encodedQuery).toString(QUrl::FullyEncoded);
    bool answered = false;
    // A cached list that decodes is delivered at once. One that does not is logged and ignored,
    // and the network answer is awaited.
    if (const std::optional<QByteArray> cached = m_cache.data(key)) {
        auto decoded = decodeRadioChannels(*cached);
        if (const auto* error = std::get_if<RadioDecodeError>(&decoded)) {
            qCWarning(lcRadio).noquote() << QStringLiteral("Read error ") + error->description;
        } else {
            answered = true;
            done(std::get<QList<RadioChannelResponse>>(decoded));
        }
    }
    // The network is asked even after a cache hit, so that the cache is refreshed.
    fetchFromDirectory(
        path, encodedQuery, context,
        [this, key, answered, alwaysDeliverFresh, done, onFresh](const Fetched& fetched) {
            // A network error is delivered even after the cached list was, so `done` can run
            // twice: once with stations and once with the error.
            if (fetched.error) {
                done(*fetched.error);
                return;
            }
            auto decoded = decodeRadioChannels(fetched.body);
            if (const auto* error = std::get_if<RadioDecodeError>(&decoded)) {
                done(APIError{APIError::Kind::decodingFailed, error->description});
                return;
            }
            const auto& stations = std::get<QList<RadioChannelResponse>>(decoded);
            // The decoded stations are encoded again for the cache, so it holds this code's
            // encoding rather than the server's raw bytes.
            m_cache.storeJson(key, encodeRadioChannels(stations));
            if (onFresh)
                onFresh();
            // After a cache hit, the fresh list is delivered only with alwaysDeliverFresh;
            // otherwise it only updates the cache for the next call.
            if (!answered || alwaysDeliverFresh)
                done(stations);
        });
}

// No cache is read or written, and onSuccess runs only once the list has decoded.
void RadioAPIManager::uncachedList(const QString& path, const QString& encodedQuery,
                                   QObject* context, Completion done,
                                   std::function<void()> onSuccess) {
    fetchFromDirectory(path, encodedQuery, context, [done, onSuccess](const Fetched& fetched) {
        if (fetched.error) {
            done(*fetched.error);
            return;
        }
        auto decoded = decodeRadioChannels(fetched.body);
        if (const auto* error = std::get_if<RadioDecodeError>(&decoded)) {
            done(APIError{APIError::Kind::decodingFailed, error->description});
            return;
        }
        if (onSuccess)
            onSuccess();
        done(std::get<QList<RadioChannelResponse>>(decoded));
    });
}

void RadioAPIManager::stationsOfUserCountry(QObject* context, Completion done) {
    // The stored country answers now, or defaultCountryCode before any detection. The detection
    // runs alongside and only updates the stored country for later calls.
    const QString code = m_defaults.radioUserCountry().value_or(defaultCountryCode);
    detectUserCountry(this, [](std::optional<QString>) {});
    stationsOfCountry(code, context, std::move(done));
}

void RadioAPIManager::stationsOfCountry(const QString& countryCode, QObject* context,
                                        Completion done) {
    cachedList(QStringLiteral("/json/stations/bycountrycodeexact/") +
                   QString::fromLatin1(QUrl::toPercentEncoding(countryCode)),
               {}, context, std::move(done));
}

void RadioAPIManager::topVoted(int limit, QObject* context, Completion done) {
    cachedList(QStringLiteral("/json/stations/topvote/") + QString::number(limit), {}, context,
               std::move(done));
}

void RadioAPIManager::topClicked(int limit, QObject* context, Completion done) {
    cachedList(QStringLiteral("/json/stations/topclick/") + QString::number(limit), {}, context,
               std::move(done));
}

namespace {
QString nameQuery(const QString& text) {
    return QStringLiteral("name=") + QString::fromLatin1(QUrl::toPercentEncoding(text));
}
} // namespace

// Blank text starts nothing and returns false. The text is stored as the last search only after a
// successful decode.
bool RadioAPIManager::searchStations(const QString& text, QObject* context, Completion done) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QString path = QStringLiteral("/json/stations/search");
    qCDebug(lcRadio).noquote()
        << directoryUrl(path, nameQuery(trimmed)).toString(QUrl::FullyEncoded);
    uncachedList(path, nameQuery(trimmed), context, std::move(done), [this, trimmed] {
        m_defaults.set(DefaultManager::lastSearchedRadioStationKey, trimmed);
    });
    return true;
}

// Replays the stored search through the cache: the cached answer comes first and the fresh one
// always follows it, and the text is stored again on success.
bool RadioAPIManager::repeatLastSearch(QObject* context, Completion done) {
    const std::optional<QString> text = m_defaults.lastSearchedRadioStation();
    if (!text)
        return false;
    const QString searched = *text;
    cachedList(
        QStringLiteral("/json/stations/search"), nameQuery(searched), context, std::move(done),
        [this, searched] { m_defaults.set(DefaultManager::lastSearchedRadioStationKey, searched); },
        true);
    return true;
}

void RadioAPIManager::stationByUuid(const QString& uuid, QObject* context, Completion done) {
    uncachedList(QStringLiteral("/json/stations/byuuid/") +
                     QString::fromLatin1(QUrl::toPercentEncoding(uuid)),
                 {}, context, std::move(done));
}

// Uses the same search path, with nameExact=true appended to the encoded name query.
void RadioAPIManager::stationsNamedExactly(const QString& name, QObject* context, Completion done) {
    uncachedList(QStringLiteral("/json/stations/search"),
                 nameQuery(name) + QStringLiteral("&nameExact=true"), context, std::move(done));
}

// An empty uuid sends nothing. The answer body is ignored and only failures are logged; the
// manager itself is the context, so the callback lasts as long as it does.
void RadioAPIManager::reportClick(const QString& stationuuid) {
    if (stationuuid.isEmpty())
        return;
    fetchFromDirectory(QStringLiteral("/json/url/") +
                           QString::fromLatin1(QUrl::toPercentEncoding(stationuuid)),
                       {}, this, [stationuuid](const Fetched& fetched) {
                           if (fetched.error)
                               qCDebug(lcRadio).noquote()
                                   << QStringLiteral("Click not counted for ") + stationuuid +
                                          QStringLiteral(": ") + fetched.error->description;
                       });
}

// The geo service is asked directly through get, not through the directory servers.
void RadioAPIManager::detectUserCountry(QObject* context,
                                        std::function<void(std::optional<QString>)> done) {
    QPointer<QObject> guard(context);
    get(withPath(m_config.geoUrl, QStringLiteral("/api/geo"), {}),
        [this, guard, done](QNetworkReply* reply) {
            std::optional<QString> code;
            // An abort reason takes precedence over the reply's own error text. A JSON or type
            // problem comes from fromJson, and a parsed answer without a non-empty country code
            // gets its own message.
            QString problem = reply->property(abortReason).toString();
            if (problem.isEmpty() && reply->error() != QNetworkReply::NoError)
                problem = reply->errorString();
            if (problem.isEmpty()) {
                const std::optional<RadioAPIGeo> geo =
                    RadioAPIGeo::fromJson(reply->readAll(), &problem);
                if (geo && geo->countryCode && !geo->countryCode->isEmpty())
                    code = geo->countryCode;
                else if (geo)
                    problem = QStringLiteral("the geo answer has no country code");
            }
            if (code) {
                // The country is written only when it differs from the stored one.
                if (m_defaults.radioUserCountry() != code)
                    m_defaults.set(DefaultManager::radioUserCountryKey, *code);
            } else {
                qCWarning(lcRadio).noquote() << problem;
            }
            // The stored country is updated even when the context is gone; only the callback is
            // skipped.
            if (guard)
                done(code);
        });
}

} // namespace tonewell
