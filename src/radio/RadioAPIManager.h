#pragma once

#include "radio/RadioChannelResponse.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <variant>

class QNetworkAccessManager;
class QNetworkReply;

namespace tonewell {

class DataCache;
class DefaultManager;

/// Where the radio directory and the geo service are.
struct RadioAPIConfig {
    /// Directory servers tried in order, the next one when a request cannot reach one. Empty:
    /// picked at first use from the directory's published list at `serverListUrl`.
    QList<QUrl> servers;
    QUrl serverListUrl{QStringLiteral("https://all.api.radio-browser.info/json/servers")};
    /// Base of the geo service; its answer is at "/api/geo".
    QUrl geoUrl{QStringLiteral("https://radio.garden")};
    /// Longest wait without progress before a request gives up.
    std::chrono::milliseconds timeout{30000};
    /// Answers beyond this are refused rather than read into memory.
    qint64 maximumAnswerSize = 32 * 1024 * 1024;

    /// TONEWELL_RADIO_BROWSER_URL (one address, or several separated by commas, tried in that
    /// order), TONEWELL_RADIO_BROWSER_SERVERS_URL (the published list to pick from when no
    /// address is given) and TONEWELL_GEO_URL. A bad address leaves problem() set.
    static RadioAPIConfig
    fromEnvironment(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    /// Empty when usable, else which variable is wrong.
    QString problem;
};

/// Why a list could not be had: no answer (transport error, timeout, refused redirect, an empty
/// or oversized body), or an answer that is not a station list.
struct APIError {
    enum class Kind { failedToGetData, decodingFailed };
    Kind kind = Kind::failedToGetData;
    QString description;
};

/// Every request to the radio directory and the geo service, on the calling thread's event
/// loop. Completions run on that thread, and never once `context` is gone. A cached list is
/// handed over at once, inside the call, and the network's outcome follows: so a completion may
/// run twice (the cached list, then an error or, for the repeated search, the fresh list).
class RadioAPIManager : public QObject {
    Q_OBJECT
public:
    using Result = std::variant<QList<RadioChannelResponse>, APIError>;
    using Completion = std::function<void(const Result&)>;

    static inline const QString defaultCountryCode = QStringLiteral("US");
    static constexpr int maximumRedirects = 5;

    RadioAPIManager(RadioAPIConfig config, DataCache& cache, DefaultManager& defaults,
                    QObject* parent = nullptr);
    ~RadioAPIManager() override;

    const RadioAPIConfig& config() const { return m_config; }

    /// The stations of the stored country ("US" until one is stored); asks the geo service in
    /// parallel and stores what it answers, for the next time. Cached.
    void stationsOfUserCountry(QObject* context, Completion done);
    void stationsOfCountry(const QString& countryCode, QObject* context, Completion done);
    void topVoted(int limit, QObject* context, Completion done);
    void topClicked(int limit, QObject* context, Completion done);
    /// The user's search: trimmed; nothing is sent (false) when empty. On success the text is
    /// stored as the last search. Not cached.
    bool searchStations(const QString& text, QObject* context, Completion done);
    /// The last search again, cached; the fresh answer is always delivered. False, nothing sent,
    /// when no search is stored.
    bool repeatLastSearch(QObject* context, Completion done);
    /// Exact lookups for the command line. Not cached.
    void stationByUuid(const QString& uuid, QObject* context, Completion done);
    void stationsNamedExactly(const QString& name, QObject* context, Completion done);
    /// Tells the directory a station was started, as it asks of its clients; the answer is
    /// only logged.
    void reportClick(const QString& stationuuid);
    /// Asks the geo service; on success stores the country code. `done` gets the code or
    /// nothing.
    void detectUserCountry(QObject* context, std::function<void(std::optional<QString>)> done);

    /// The address a path and query name on the first directory server (the cache's key).
    QUrl directoryUrl(const QString& path, const QString& encodedQuery = {}) const;

    /// Requests still waiting for an answer (a cached list's refresh and the geo lookup too).
    int pendingRequests() const { return m_pending; }

Q_SIGNALS:
    /// The last pending request has ended.
    void idle();

private:
    struct Fetched {
        QByteArray body;
        std::optional<APIError> error;
    };
    using FetchDone = std::function<void(const Fetched&)>;

    void cachedList(const QString& path, const QString& encodedQuery, QObject* context,
                    Completion done, std::function<void()> onFresh = {},
                    bool alwaysDeliverFresh = false);
    void uncachedList(const QString& path, const QString& encodedQuery, QObject* context,
                      Completion done, std::function<void()> onSuccess = {});
    void fetchFromDirectory(const QString& path, const QString& encodedQuery, QObject* context,
                            FetchDone done);
    void tryServer(int index, QString path, QString encodedQuery, QPointer<QObject> context,
                   FetchDone done);
    /// GET with the house's headers, redirects followed within http and https; `done` gets
    /// the last reply, which is deleted after it returns.
    void get(const QUrl& url, std::function<void(QNetworkReply*)> done, int redirects = 0);
    void withServers(std::function<void()> then);
    void discoverServers();

    RadioAPIConfig m_config;
    DataCache& m_cache;
    DefaultManager& m_defaults;
    QNetworkAccessManager* m_network;
    QList<QUrl> m_servers;
    int m_currentServer = 0;
    bool m_discovering = false;
    QList<std::function<void()>> m_waitingForServers;
    int m_pending = 0;
};

} // namespace tonewell
