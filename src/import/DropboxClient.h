#pragma once

#include "import/DownloadSource.h"

#include <QDateTime>
#include <QJsonObject>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QSslConfiguration>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <variant>

class QNetworkAccessManager;

namespace tonewell {

namespace secrets {
class SecretStore;
}

/// Where the Dropbox API is and which app signs in. Tests point the three addresses at a fake
/// on the loopback.
struct DropboxConfig {
    QString appKey;
    QUrl apiUrl;     ///< token, list, metadata and revoke requests
    QUrl contentUrl; ///< downloads
    QUrl authUrl;    ///< the sign-in page
    int redirectPort = defaultRedirectPort;
    QString extraCaFile; ///< one more certificate authority to trust (tests)
    std::chrono::milliseconds timeout{30000};

    /// The loopback port registered with the app key for the sign-in's redirect.
    static constexpr int defaultRedirectPort = 53682;

    /// TONEWELL_DROPBOX_APP_KEY (else the key the build was configured with),
    /// TONEWELL_DROPBOX_API_URL, TONEWELL_DROPBOX_CONTENT_URL, TONEWELL_DROPBOX_AUTH_URL,
    /// TONEWELL_DROPBOX_REDIRECT_PORT (0: any free port) and TONEWELL_EXTRA_CA_FILE.
    static DropboxConfig
    fromEnvironment(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

    /// Empty when requests can be made; else the reason, naming the variable.
    QString problem() const;
};

/// One entry of a Dropbox folder, as the listing and the metadata request give it.
struct DropboxEntry {
    bool isFolder = false;
    QString name;
    QString pathDisplay;
    qint64 size = -1;
    QString contentHash;

    static std::optional<DropboxEntry> fromJson(const QJsonObject& object);
    RemoteFile remoteFile() const { return {name, pathDisplay, size, contentHash}; }
};

/// The tokens of one sign-in. Kept in the secret store only.
struct DropboxTokens {
    QString accessToken;
    QString refreshToken;
    QDateTime expiresAt; ///< invalid when the token does not expire
    QString accountId;

    QByteArray toJson() const;
    static std::optional<DropboxTokens> fromJson(const QByteArray& json);
};

/// The Dropbox HTTP API over QNetworkAccessManager, on the calling (main) thread: the folder
/// listing (every page), an entry's metadata, downloads into the music folder (whose bodies
/// stream on a thread of their own, see DropboxDownload), and the sign-in's tokens. Certificates
/// are verified; plain http goes only to the loopback. An expired access token is refreshed once
/// and the request made again; a revoked one (or a refused refresh) signs out: the tokens are
/// deleted and `signedOutByServer` reported. 429 and 503 are tried again after their Retry-After,
/// three tries in all. No token reaches a log line or an error text.
class DropboxClient : public QObject, public DownloadSource {
    Q_OBJECT
public:
    DropboxClient(DropboxConfig config, secrets::SecretStore& secrets, QObject* parent = nullptr);
    ~DropboxClient() override;

    const DropboxConfig& config() const { return m_config; }
    /// The host the API requests go to, for the reachability check.
    QString apiHost() const { return m_config.apiUrl.host(); }

    /// Whether tokens are stored: the sign-in survives launches.
    bool isSignedIn();
    /// Keeps the tokens of a finished sign-in.
    bool storeTokens(const DropboxTokens& tokens, QString* error = nullptr);
    /// Revokes the token (best effort) and deletes the tokens; `done` runs once either way.
    void logout(QObject* context, std::function<void()> done);

    /// The audio extensions the browser lists, compared without regard to case.
    static bool isAudioName(const QString& name);

    struct Failure {
        QString message;      ///< for the user and the log; never a token
        bool revoked = false; ///< the sign-in was refused: the tokens are gone
        bool notFound = false;
    };
    using ListResult = std::variant<QList<DropboxEntry>, Failure>;
    using EntryResult = std::variant<DropboxEntry, Failure>;

    /// Every entry of the folder at `path` ("" or "/" is the root), following the listing's
    /// continuation while it has more. `done` runs once, on `context`'s thread.
    void listFolder(const QString& path, QObject* context, std::function<void(ListResult)> done);
    /// The entry at `path`.
    void getMetadata(const QString& path, QObject* context, std::function<void(EntryResult)> done);

    /// The files at `paths`, as the download queue takes them: each looked up by its metadata;
    /// folders, files without an audio extension and paths that fail are refused, each with a
    /// line saying why. `done` runs once, with the files in the order of `paths`.
    void lookUpFiles(const QStringList& paths, QObject* context,
                     std::function<void(QList<RemoteFile> files, QStringList refused)> done);

    /// A download into `musicFolder` (DownloadSource).
    std::unique_ptr<DownloadTransfer> download(const RemoteFile& file,
                                               const QString& musicFolder) override;

    /// The value of a Dropbox-API-Arg header: JSON in ASCII, other characters as \uXXXX.
    static QByteArray apiArgument(const QJsonObject& argument);

    /// The request machinery the transfers share (internal).
    struct Call;
    void send(std::shared_ptr<Call> call);

Q_SIGNALS:
    /// The server refused the sign-in; the tokens have been deleted.
    void signedOutByServer();

private:
    friend class DropboxDownload;
    void sendNow(std::shared_ptr<Call> call);
    void finishCall(const std::shared_ptr<Call>& call, QNetworkReply* reply);
    /// The rules every answer goes through: a 401 refreshes once or signs out, 429 and 503 are
    /// tried again. True when the call was taken over (tried again, or `failed` was called);
    /// `body` is needed for a 401 only.
    bool retryOrRefuse(const std::shared_ptr<Call>& call, int status, const QByteArray& body,
                       const QByteArray& retryAfter);
    void refreshThenRetry(std::shared_ptr<Call> call);
    void signOutRevoked();
    QNetworkRequest makeRequest(const QUrl& url) const;
    bool loadTokens();
    void rpc(const QString& route, const QJsonObject& argument, QObject* context,
             std::function<void(std::variant<QJsonObject, Failure>)> done);

    DropboxConfig m_config;
    secrets::SecretStore& m_secrets;
    QNetworkAccessManager* m_network;
    QSslConfiguration m_ssl;
    std::optional<DropboxTokens> m_tokens;
    bool m_tokensLoaded = false;
    bool m_refreshing = false;
    std::vector<std::shared_ptr<Call>> m_waitingForRefresh;
};

/// One API request with its retries (internal to the client and its downloads).
struct DropboxClient::Call {
    QUrl url;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    bool authorized = true;
    int tries = 0;
    bool refreshed = false;
    bool cancelled = false;
    QPointer<QNetworkReply> reply;
    /// Connects to each new reply (a download streams from it).
    std::function<void(QNetworkReply*)> attach;
    /// The final answer, whatever its status; the reply is deleted afterwards.
    std::function<void(QNetworkReply*, int status)> completed;
    /// No answer to give: the sign-in is gone or could not be renewed.
    std::function<void(const Failure&)> failed;
    /// Makes the request itself, with this Authorization value, instead of QNetworkAccessManager
    /// (a download's body); its answer goes through retryOrRefuse.
    std::function<void(const QByteArray& authorization)> transfer;
};

} // namespace tonewell
