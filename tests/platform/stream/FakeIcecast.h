/*
 * Provides a fake Icecast-style radio server for stream tests. StreamFixtures runs ffmpeg and
 * openssl once per test program, on the first get(), into a temporary directory that lasts until
 * the program exits. FakeIcecast starts the Python server with those files and takes its port from
 * the first line the server prints. It queries /_control and /_stats with raw HTTP/1.0 requests to
 * 127.0.0.1. Tool and server failures are reported with ADD_FAILURE, so the test goes on; the
 * files may then be missing or the port still 0.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell::test {

/// Runs a program to its end; false (with its output as a test failure) when it fails.
inline bool runTool(const QString& program, const QStringList& arguments) {
    // Merged channels let readAll return stderr along with stdout in the failure message. A
    // timeout or a crash counts as failure just like a nonzero exit code.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAll().toStdString();
        return false;
    }
    return true;
}

/// What the fake radio server plays, made once per test program: 20 s of a 440 Hz tone as a
/// 128 kb/s MP3 (no tags, so it loops cleanly), the same as HLS segments of AAC in MPEG-TS,
/// and a CA with a certificate for 127.0.0.1 (plus an unrelated CA).
class StreamFixtures {
public:
    // The function-local static is built on the first call and kept until the program exits.
    static StreamFixtures& get() {
        static StreamFixtures fixtures;
        return fixtures;
    }
    QString mp3() const { return m_dir.filePath(QStringLiteral("tone.mp3")); }
    QString hlsDir() const { return m_dir.filePath(QStringLiteral("hls")); }
    QString caCert() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    QString otherCaCert() const { return m_dir.filePath(QStringLiteral("other-ca.pem")); }
    QString serverCert() const { return m_dir.filePath(QStringLiteral("server.pem")); }
    QString serverKey() const { return m_dir.filePath(QStringLiteral("server.key")); }

private:
    StreamFixtures() {
        const QString ffmpeg = QStringLiteral("ffmpeg");
        // Input shared by both encodings: a 20 s, 440 Hz sine at 44.1 kHz in two channels from
        // ffmpeg's lavfi source.
        const QStringList tone = {
            QStringLiteral("-loglevel"),
            QStringLiteral("error"),
            QStringLiteral("-y"),
            QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:duration=20:sample_rate=44100"),
            QStringLiteral("-ac"),
            QStringLiteral("2")};
        // The MP3 is written without an ID3v2 tag or a Xing header. Return values are ignored
        // because runTool has already recorded any failure.
        runTool(ffmpeg,
                tone + QStringList{QStringLiteral("-b:a"), QStringLiteral("128k"),
                                   QStringLiteral("-id3v2_version"), QStringLiteral("0"),
                                   QStringLiteral("-write_xing"), QStringLiteral("0"), mp3()});
        // The HLS directory has to exist before ffmpeg writes the playlist and segments into it.
        QDir().mkpath(hlsDir());
        // Two-second segments over 20 s of audio give about ten segments, listed in a VOD
        // playlist.
        runTool(ffmpeg,
                tone + QStringList{QStringLiteral("-c:a"), QStringLiteral("aac"),
                                   QStringLiteral("-b:a"), QStringLiteral("96k"),
                                   QStringLiteral("-f"), QStringLiteral("hls"),
                                   QStringLiteral("-hls_time"), QStringLiteral("2"),
                                   QStringLiteral("-hls_playlist_type"), QStringLiteral("vod"),
                                   hlsDir() + QStringLiteral("/index.m3u8")});
        const auto openssl = [](const QStringList& arguments) {
            return runTool(QStringLiteral("openssl"), arguments);
        };
        // Each CA is self-signed with an unencrypted key and is valid for two days.
        const auto makeCa = [&](const QString& cert, const QString& key, const QString& name) {
            openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                     QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                     QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                     QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
        };
        const QString caKey = m_dir.filePath(QStringLiteral("ca.key"));
        makeCa(caCert(), caKey, QStringLiteral("Tonewell Test CA"));
        // This CA's key is never used to sign anything, so the server certificate does not chain
        // to it.
        makeCa(otherCaCert(), m_dir.filePath(QStringLiteral("other-ca.key")),
               QStringLiteral("Unrelated CA"));
        const QString request = m_dir.filePath(QStringLiteral("server.csr"));
        const QString extensions = m_dir.filePath(QStringLiteral("server.ext"));
        QFile ext(extensions);
        if (ext.open(QIODevice::WriteOnly))
            ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
        ext.close();
        // A signing request is made first and then signed by the test CA. -CAcreateserial creates
        // the serial file next to the CA.
        openssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                 QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                 QStringLiteral("-keyout"), serverKey(), QStringLiteral("-out"), request});
        openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
                 QStringLiteral("-CA"), caCert(), QStringLiteral("-CAkey"), caKey,
                 QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                 QStringLiteral("-extfile"), extensions, QStringLiteral("-out"), serverCert()});
    }

    QTemporaryDir m_dir;
};

/// The fake Icecast-style server of tests/services/stream on 127.0.0.1, for one test.
class FakeIcecast {
public:
    struct Options {
        bool tls = false;
        // Passed to the server as --burst.
        int burstBytes = 65536;
    };

    FakeIcecast()
        : FakeIcecast(Options{}) {}
    explicit FakeIcecast(Options options)
        : m_tls(options.tls) {
        const StreamFixtures& fixtures = StreamFixtures::get();
        QStringList arguments = {QStringLiteral(TONEWELL_SOURCE_DIR) +
                                     QStringLiteral("/tests/services/stream/fake_icecast.py"),
                                 QStringLiteral("--mp3"),
                                 fixtures.mp3(),
                                 QStringLiteral("--hls-dir"),
                                 fixtures.hlsDir(),
                                 QStringLiteral("--burst"),
                                 QString::number(options.burstBytes)};
        if (m_tls)
            arguments << QStringLiteral("--cert") << fixtures.serverCert()
                      << QStringLiteral("--key") << fixtures.serverKey();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"), arguments);
        // The server's first output line carries its port; it gets up to 30 s to print it.
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(30000)) {
            ADD_FAILURE() << "the fake radio server did not start";
            return;
        }
        // Output that is not a number parses as 0, which leaves url() and get() pointing at port
        // 0.
        m_port = m_process.readLine().trimmed().toInt();
    }
    ~FakeIcecast() {
        // The server is killed and reaped so it never outlives the test.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    FakeIcecast(const FakeIcecast&) = delete;
    FakeIcecast& operator=(const FakeIcecast&) = delete;

    QString url(const QString& path) const {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(m_port)
            .arg(path);
    }

    /// GET /_control with `query` ("title=T", "stall=1", "drop=1"). Plain http only.
    void control(const QString& query) { get("/_control?" + query.toUtf8()); }
    /// How many stream connections the server has taken.
    int connections() { return stats().value(QStringLiteral("connections")).toInt(); }
    /// The paths (with their queries) of the stream connections open now.
    QStringList activeStreams() {
        QStringList paths;
        // Reads the "active" array from /_stats; an unreachable server yields an empty list.
        for (const QJsonValue& path : stats().value(QStringLiteral("active")).toArray())
            paths << path.toString();
        return paths;
    }

private:
    QJsonObject stats() {
        const QByteArray body = get("/_stats");
        // The JSON body starts after the first blank line. If there is none, indexOf gives -1,
        // parsing starts at byte 3, and the empty object makes every lookup read as 0 or empty.
        return QJsonDocument::fromJson(body.mid(body.indexOf("\r\n\r\n") + 4)).object();
    }
    QByteArray get(const QByteArray& path) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
        if (!socket.waitForConnected(10000)) {
            ADD_FAILURE() << "the fake radio server does not answer";
            return {};
        }
        // Under HTTP/1.0 the server closes the connection after answering, which ends the read
        // loop.
        socket.write("GET " + path + " HTTP/1.0\r\n\r\n");
        QByteArray answer;
        // Reading stops when the socket disconnects or is silent for 10 s. The last readAll
        // collects anything still buffered at the close.
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
            answer += socket.readAll();
        return answer + socket.readAll();
    }

    // Chooses https over http in url(). control() and the stats queries use a plain TCP socket
    // regardless.
    bool m_tls;
    QProcess m_process;
    // Stays 0 until the server reports its port.
    int m_port = 0;
};

} // namespace tonewell::test
