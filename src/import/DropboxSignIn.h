#pragma once

#include "import/DropboxClient.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

namespace tonewell {

/// The sign-in: OAuth 2's authorization code flow with PKCE (S256) and a `state` that must come
/// back unchanged. The browser is sent to the authorize page; Dropbox redirects it to
/// http://127.0.0.1:PORT/ where this object listens for that one redirect, for five minutes
/// at most. The code is exchanged for tokens (`token_access_type=offline`: a refresh token
/// too), which the client keeps in the secret store.
class DropboxSignIn : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Success, Cancelled, Error };
    Q_ENUM(Outcome)

    static constexpr std::chrono::minutes longestWait{5};

    DropboxSignIn(DropboxClient& client, QObject* parent = nullptr);
    ~DropboxSignIn() override;

    /// Listens for the redirect and makes the authorize page's address; false (with
    /// `error`) when the app key is missing or the port cannot be had.
    bool start(QString* error = nullptr);
    /// The page the user signs in on (valid after start()).
    QUrl authorizeUrl() const { return m_authorizeUrl; }
    /// The redirect address (with the port actually bound).
    QString redirectUri() const { return m_redirectUri; }
    /// Stops waiting: the outcome is Cancelled.
    void abort();

    /// S256 of a verifier: unpadded base64url of its SHA-256.
    static QByteArray codeChallenge(const QByteArray& verifier);

Q_SIGNALS:
    /// Once. `error` says what went wrong (never a token).
    void finished(tonewell::DropboxSignIn::Outcome outcome, const QString& error);

private:
    void readRedirect(QTcpSocket* socket);
    void answerBrowser(QTcpSocket* socket, int status, const QString& text);
    void exchange(const QString& code);
    void finish(Outcome outcome, const QString& error);

    DropboxClient& m_client;
    QTcpServer* m_server = nullptr;
    QTimer m_deadline;
    QByteArray m_verifier;
    QByteArray m_state;
    QUrl m_authorizeUrl;
    QString m_redirectUri;
    bool m_redirected = false;
    bool m_finished = false;
};

} // namespace tonewell
