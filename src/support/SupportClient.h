#pragma once

#include "support/SupportRecords.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QSslConfiguration>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace tonewell::support {

/// Where the support server is and how to sign in. The credentials come from the environment
/// only and are never logged, printed or written anywhere.
struct SupportConfig {
    QUrl baseUrl;
    QString user;
    QString password;
    std::chrono::milliseconds timeout{60000};
    QString extraCaFile; ///< one more certificate authority to trust (tests)

    /// TONEWELL_SUPPORT_URL (https; http only to the loopback), TONEWELL_SUPPORT_USER,
    /// TONEWELL_SUPPORT_PASSWORD and TONEWELL_EXTRA_CA_FILE. Any of the first three missing, or
    /// a bad address, leaves the config unusable, with problem() saying why: the server and
    /// its account are the deployment's, so there is no built-in one.
    static SupportConfig
    fromEnvironment(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

    /// Empty when requests can be made; else the reason, naming the variable.
    QString problem() const;

private:
    QString m_problem;
    friend class SupportClient;
};

/// The support server's three requests, over QNetworkAccessManager on the calling thread. Each
/// completion runs once, on that thread, with the outcome; nothing is sent while the config is
/// unusable (the completion reports a failure at once, queued). Answers are read up to 1 MB.
class SupportClient : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maximumAnswerSize = 1024 * 1024;

    explicit SupportClient(SupportConfig config, QObject* parent = nullptr);
    ~SupportClient() override;

    const SupportConfig& config() const { return m_config; }
    bool isConfigured() const { return m_config.problem().isEmpty(); }
    /// The host the requests go to, for the reachability check.
    QString host() const { return m_config.baseUrl.host(); }

    /// Handle of a request in flight; abort() ends it without running its completion.
    class Request {
    public:
        Request() = default;
        explicit Request(QNetworkReply* reply)
            : m_reply(reply) {}
        void abort();

    private:
        QPointer<QNetworkReply> m_reply;
    };

    /// POST /email_brightfold/api/file_upload; the answer's uid, or nullopt on any failure.
    Request uploadImage(const UploadImageModel& model, QObject* context,
                        std::function<void(std::optional<QString> uid)> done);
    /// POST /email/api/file_delete; true on status 200.
    Request deleteImage(const QString& uid, QObject* context, std::function<void(bool ok)> done);
    /// POST /email_brightfold/api/send_email; true on status 200.
    Request sendReport(const UserInfo& report, QObject* context, std::function<void(bool ok)> done);

private:
    struct Answer {
        bool ok = false;
        QByteArray body;
    };
    Request post(const QString& path, const QByteArray& body, bool acceptJson, QObject* context,
                 std::function<void(const Answer&)> done);

    SupportConfig m_config;
    QNetworkAccessManager* m_network;
    QSslConfiguration m_ssl;
};

} // namespace tonewell::support
