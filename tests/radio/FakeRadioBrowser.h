#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace tonewell::test {

/// The fake radio directory of tests/services/radio on 127.0.0.1, for one test.
class FakeRadioBrowser {
public:
    FakeRadioBrowser() {
        // Script and fixture paths are built from the source root given by TONEWELL_SOURCE_DIR.
        const QString source = QStringLiteral(TONEWELL_SOURCE_DIR);
        // The script's stderr goes to the test output, while stdout stays readable for the port
        // line.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"),
                        {source + QStringLiteral("/tests/services/radio/fake_radio_browser.py"),
                         QStringLiteral("--fixture"),
                         source + QStringLiteral("/tests/radio/fixtures/stations.json"),
                         QStringLiteral("--log"), logPath()});
        // Waits up to 30 s for the first output; on failure the test is marked failed, but the
        // object still exists with port 0.
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(30000)) {
            ADD_FAILURE() << "the fake radio directory did not start";
            return;
        }
        // The first line is the port; a non-number gives 0.
        m_port = m_process.readLine().trimmed().toInt();
    }
    ~FakeRadioBrowser() { stop(); }
    // Each instance owns one process and one directory, so copying is disabled.
    FakeRadioBrowser(const FakeRadioBrowser&) = delete;
    FakeRadioBrowser& operator=(const FakeRadioBrowser&) = delete;

    int port() const { return m_port; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    void stop() {
        if (m_process.state() != QProcess::NotRunning) {
            // Killing and then waiting ensures the process has exited before the log directory is
            // removed.
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    /// GET /_control with the given query (e.g. "mode=hang", "country=FR").
    void control(const QString& query) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(m_port));
        // An ASSERT failure returns only from control().
        ASSERT_TRUE(socket.waitForConnected(10000));
        // A bare HTTP/1.0 request with no headers; the server closes the connection after
        // replying.
        socket.write("GET /_control?" + query.toUtf8() + " HTTP/1.0\r\n\r\n");
        // Reads until the server closes or 10 s pass without data, so the change has been answered
        // before control() returns.
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
            socket.readAll();
    }
    void setMode(const QString& mode) { control(QStringLiteral("mode=") + mode); }

    /// The requests received so far (paths with their raw queries), oldest first.
    QStringList requests() const { return logField("path"); }
    QStringList userAgents() const { return logField("agent"); }

private:
    QString logPath() const { return m_dir.filePath(QStringLiteral("requests.jsonl")); }
    // Parses each log line on its own; a line lacking the field gives an empty string, and a
    // missing log gives an empty list.
    QStringList logField(const char* field) const {
        QStringList values;
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return values;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            values << QJsonDocument::fromJson(line)
                          .object()
                          .value(QLatin1StringView(field))
                          .toString();
        }
        return values;
    }

    // Declared before m_process, so the directory outlives the process during destruction.
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

} // namespace tonewell::test
