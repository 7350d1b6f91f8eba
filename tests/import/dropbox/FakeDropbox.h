/*
 * Runs a Python fake of the Dropbox service as a child process and lets tests seed it, steer it
 * and read back what it received. The constructor starts the script on a folder inside a temporary
 * directory and blocks until the script prints the port it listens on. addTo then writes that
 * address and the app key into an environment for DropboxConfig. Files and folders are created
 * directly under root(), while switches, issued tokens and the request log travel over HTTP. post
 * and log each block in a local event loop until the reply comes. trust adds a CA file to later
 * requests, for a TLS fake.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstring>
#include <gtest/gtest.h>

namespace tonewell::test {

/// tests/services/dropbox/fake-dropbox.py serving `root()` as a Dropbox, on 127.0.0.1.
class FakeDropbox {
public:
    // Given both to the script and, through addTo, to the client, so both sides use the same app
    // key.
    static constexpr const char* appKey = "tonewelltestkey";

    /// With `certificate` and `key` (PEM files) it speaks TLS.
    explicit FakeDropbox(const QString& certificate = {}, const QString& key = {}) {
        // The root must exist before the script is told to serve it.
        QDir().mkpath(root());
        m_tls = !certificate.isEmpty();
        // Standard input stays open while this process lives: a crashed test leaves no server.
        QStringList args{script(),
                         QStringLiteral("--root"),
                         root(),
                         QStringLiteral("--app-key"),
                         QString::fromLatin1(appKey),
                         QStringLiteral("--exit-with-stdin")};
        if (m_tls)
            args << QStringLiteral("--cert") << certificate << QStringLiteral("--key") << key;
        // The script's stderr goes to the test's own, which keeps stdout free for the port line.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The system's interpreter when there is one: a version manager's shim starts slowly.
        QString python =
            QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
        if (python.isEmpty())
            python = QStringLiteral("python3");
        m_process.start(python, args);
        if (m_process.waitForStarted(5000)) {
            // Lines already buffered are read first, with each further wait lasting up to 10 s. If
            // output stops before a "PORT n" line, the loop ends with the port still zero.
            while (m_port == 0 && (m_process.canReadLine() || m_process.waitForReadyRead(10000))) {
                if (!m_process.canReadLine())
                    continue;
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith("PORT "))
                    m_port = line.mid(5).toInt();
            }
        }
        // A zero port only fails the test. url() would then name port 0.
        EXPECT_NE(m_port, 0) << "the fake Dropbox did not start";
    }
    ~FakeDropbox() {
        // kill rather than terminate, so a stuck server cannot hold up teardown.
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    static QString script() {
        // The environment variable wins over the compile-time definition, which only fills in when
        // the variable is unset.
        QString source = qEnvironmentVariable("TONEWELL_SOURCE_DIR");
#ifdef TONEWELL_SOURCE_DIR
        if (source.isEmpty())
            source = QStringLiteral(TONEWELL_SOURCE_DIR);
#endif
        return source + QStringLiteral("/tests/services/dropbox/fake-dropbox.py");
    }
    QString root() const {
        return m_dir.path() + QStringLiteral("/root");
    }
    QString url() const {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(m_port);
    }
    /// The environment that points tonewell at this fake.
    void addTo(QProcessEnvironment& env) const {
        env.insert(QStringLiteral("TONEWELL_DROPBOX_APP_KEY"), QString::fromLatin1(appKey));
        for (const char* name : {"TONEWELL_DROPBOX_API_URL", "TONEWELL_DROPBOX_CONTENT_URL",
                                 "TONEWELL_DROPBOX_AUTH_URL"})
            env.insert(QString::fromLatin1(name), url());
        // Port 0 conventionally asks for any free port, so concurrent runs do not collide.
        env.insert(QStringLiteral("TONEWELL_DROPBOX_REDIRECT_PORT"), QStringLiteral("0"));
    }

    /// Writes a file of `size` random bytes at `path` (relative to the Dropbox's root).
    QByteArray addFile(const QString& path, qint64 size) {
        QByteArray bytes(size, Qt::Uninitialized);
        // Copies one random 32-bit word per 4 bytes, clipping the last copy to what remains. A
        // size of 6 copies 4 bytes, then 2.
        for (qint64 i = 0; i < size; i += 4) {
            const quint32 value = QRandomGenerator::global()->generate();
            std::memcpy(bytes.data() + i, &value,
                        static_cast<size_t>(std::min<qint64>(4, size - i)));
        }
        const QString file = root() + u'/' + path;
        // Creates the parent folders, so a nested path needs no addFolder first.
        QDir().mkpath(file.section(u'/', 0, -2));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return bytes;
    }
    void addFolder(const QString& path) {
        QDir().mkpath(root() + u'/' + path);
    }

    QJsonValue post(const QString& path, const QJsonObject& body) {
        QNetworkRequest request(QUrl(url() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
        // Only a trusted CA file changes TLS settings. Otherwise the default configuration
        // applies.
        if (!m_caFile.isEmpty()) {
            QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
            ssl.addCaCertificates(m_caFile);
            request.setSslConfiguration(ssl);
        }
        QNetworkReply* reply = m_network.post(request, QJsonDocument(body).toJson());
        return wait(reply);
    }
    void control(const QJsonObject& switches) {
        post(QStringLiteral("/_control"), switches);
    }
    /// A signed-in account's tokens, as a sign-in would have stored them.
    QJsonObject issueTokens() {
        // The issue switch makes the fake answer with a token set rather than only changing a
        // switch.
        return post(QStringLiteral("/_control"), {{QStringLiteral("issue"), true}}).toObject();
    }
    /// Every request the fake received so far.
    QJsonArray log() {
        QNetworkRequest request(QUrl(url() + QStringLiteral("/_log")));
        if (!m_caFile.isEmpty()) {
            QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
            ssl.addCaCertificates(m_caFile);
            request.setSslConfiguration(ssl);
        }
        return wait(m_network.get(request)).toArray();
    }
    int count(const QString& path) {
        int n = 0;
        for (const QJsonValue& entry : log())
            n += entry.toObject().value(QStringLiteral("path")).toString().startsWith(path) ? 1 : 0;
        return n;
    }
    void trust(const QString& caFile) {
        m_caFile = caFile;
    }

private:
    QJsonValue wait(QNetworkReply* reply) {
        // Spins a local loop until the reply finishes or 20 s pass. A timed-out reply fails the
        // EXPECT and reads empty.
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        // Deletion is deferred to the event loop, so the reads below still use a live reply.
        reply->deleteLater();
        EXPECT_TRUE(reply->isFinished());
        const QJsonDocument answer = QJsonDocument::fromJson(reply->readAll());
        // An array answer stays an array. Anything else becomes an object, which is empty when the
        // body does not parse as one.
        return answer.isArray() ? QJsonValue(answer.array()) : QJsonValue(answer.object());
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    QNetworkAccessManager m_network;
    QString m_caFile;
    int m_port = 0;
    bool m_tls = false;
};

} // namespace tonewell::test
