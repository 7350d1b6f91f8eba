#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tonewell::test {

/// One request as the fake support server received it.
struct ReceivedRequest {
    QByteArray method;
    QByteArray path;
    QList<std::pair<QByteArray, QByteArray>> headers; ///< as sent, names lower-cased
    QByteArray body;

    // Compares with the lower-cased form of name, so lookups ignore case; a repeated header yields
    // all its values in arrival order, an absent one an empty list.
    QList<QByteArray> header(const QByteArray& name) const {
        QList<QByteArray> values;
        for (const auto& [key, value] : headers) {
            if (key == name.toLower())
                values.append(value);
        }
        return values;
    }
};

/// What the server answers to one request; `hold` keeps the answer back until release().
struct Reply {
    Reply() = default;
    // Defaults give 200 with body {} and no Location, so Reply(503) is a bare error and Reply(307,
    // "", url) a redirect.
    Reply(int statusCode, QByteArray text = "{}", QByteArray target = {})
        : status(statusCode)
        , body(std::move(text))
        , location(std::move(target)) {}
    /// No answer at all, ever.
    static Reply silence() {
        Reply reply;
        // read() checks never before anything else and writes nothing, so the client's connection
        // stays open without an answer.
        reply.never = true;
        return reply;
    }

    int status = 200;
    QByteArray body = "{}";
    QByteArray location; ///< a redirect's target
    // never is checked before hold, so a reply with both set is dropped rather than held.
    bool hold = false;
    bool never = false;
};

/// A small HTTP/1.1 server on 127.0.0.1 speaking the support server's side: it records every
/// request and answers each path from a script (or a rule). With a certificate and key it
/// speaks TLS.
class FakeSupportServer : public QObject {
public:
    using Rule = std::function<Reply(const ReceivedRequest&)>;

    FakeSupportServer() {
        m_server = std::make_unique<QTcpServer>();
        // Listening starts here, so url() and port() are usable as soon as construction returns.
        start();
    }
    FakeSupportServer(const QSslCertificate& certificate, const QSslKey& key) {
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setLocalCertificate(certificate);
        ssl.setPrivateKey(key);
        // On the server side this means no client certificate is requested.
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(ssl);
        m_tls = true;
        m_server = std::move(server);
        start();
    }

    // Built from the port the server actually bound, since it listens on port 0.
    QString url() const {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(m_server->serverPort());
    }
    quint16 port() const { return m_server->serverPort(); }

    /// Answers every request by `rule` (the default answers 200 "{}" and gives uploads
    /// "uid-1", "uid-2", ... in arrival order).
    void setRule(Rule rule) { m_rule = std::move(rule); }

    const std::vector<ReceivedRequest>& requests() const { return m_requests; }
    // Exact byte match on the request target, so a query string makes a different path; returns
    // copies in arrival order.
    std::vector<ReceivedRequest> requests(const QByteArray& path) const {
        std::vector<ReceivedRequest> found;
        for (const ReceivedRequest& request : m_requests) {
            if (request.path == path)
                found.push_back(request);
        }
        return found;
    }
    /// Connections accepted, whether or not a request came over them.
    int connections() const { return m_connections; }
    int held() const { return static_cast<int>(m_held.size()); }

    /// Sends the answers held back so far, oldest first, or only the one at `index`.
    void release(int index = -1) {
        // index counts into the held list as it stands now; erasing shifts later entries down, so
        // release(0) twice sends the two oldest.
        if (index >= 0) {
            Held held = m_held.at(static_cast<size_t>(index));
            m_held.erase(m_held.begin() + index);
            write(held.socket, held.reply);
            return;
        }
        std::vector<Held> all;
        // Swapping into a local empties m_held in one step; the answers then go out oldest first.
        all.swap(m_held);
        for (Held& held : all)
            write(held.socket, held.reply);
    }

    // Only the upload path gets a uid body, e.g. uploadNumber 2 gives {"uid":"uid-2"}; every other
    // path gets the default 200 with {}.
    static Reply defaultReply(const ReceivedRequest& request, int uploadNumber) {
        if (request.path == "/email_brightfold/api/file_upload")
            return Reply(200, "{\"uid\":\"uid-" + QByteArray::number(uploadNumber) + "\"}");
        return {};
    }

private:
    struct Held {
        // QPointer turns null once the socket is deleted after disconnecting, and write() then
        // skips it, so a held answer for a closed connection is dropped on release.
        QPointer<QTcpSocket> socket;
        Reply reply;
    };
    struct Connection {
        QByteArray buffer;
    };

    void start() {
        connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            // Drains every pending socket, since one signal can stand for several connections.
            while (QTcpSocket* socket = m_server->nextPendingConnection()) {
                ++m_connections;
                // Parented to this object, so sockets still open are deleted with the server.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                // This deletion is what nulls the QPointer kept in held replies.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system pick a free port; bound to loopback only.
        m_server->listen(QHostAddress::LocalHost, 0);
    }

    void read(QTcpSocket* socket) {
        // operator[] makes an empty buffer on a socket's first read; a partial request waits here
        // for the next readyRead.
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        // Loops because one read can bring several requests; returns once no complete one is left.
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            ReceivedRequest request;
            // Splitting on \n leaves a \r on each line, which trimmed() removes below.
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            // For "POST /a HTTP/1.1" this gives method POST and path /a; value() yields an empty
            // array for any missing part.
            const QList<QByteArray> first = lines.front().trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon < 0)
                    continue;
                const QByteArray name = lines[i].left(colon).trimmed().toLower();
                const QByteArray value = lines[i].mid(colon + 1).trimmed();
                request.headers.append({name, value});
                if (name == "content-length")
                    length = value.toLongLong();
            }
            // E.g. a blank line at end=100 with Content-Length 20 needs 124 buffered bytes; with
            // fewer, the headers are parsed again on the next read.
            if (buffer.size() < end + 4 + length)
                return;
            request.body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            m_requests.push_back(request);
            // Counted before the rule runs, so the first upload gets number 1.
            if (request.path == "/email_brightfold/api/file_upload")
                ++m_uploads;
            const Reply reply = m_rule ? m_rule(request) : defaultReply(request, m_uploads);
            if (reply.never)
                continue;
            if (reply.hold)
                m_held.push_back({socket, reply});
            else
                write(socket, reply);
        }
    }

    static void write(QTcpSocket* socket, const Reply& reply) {
        if (!socket)
            return;
        // The reason phrase is always "Status" whatever the code; Content-Length is set from the
        // body so the client can frame it on a kept-alive connection.
        QByteArray text = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
        if (!reply.location.isEmpty())
            text += "Location: " + reply.location + "\r\n";
        text += "Content-Type: application/json\r\nContent-Length: " +
                QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body;
        socket->write(text);
    }

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    Rule m_rule;
    std::vector<ReceivedRequest> m_requests;
    std::vector<Held> m_held;
    QMap<QTcpSocket*, QByteArray> m_buffers;
    int m_connections = 0;
    int m_uploads = 0;
};

} // namespace tonewell::test
