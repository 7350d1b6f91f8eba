/*
 * Tests SystemMusicPlayer playing a local file, streaming a cloud item from a loopback server over
 * HTTP and HTTPS, and refusing protected or missing audio. Every player writes to the null output
 * that nullOutputs makes. The tests call setNowPlayingItem, then play, then wait on
 * currentPlaybackTime or playbackState. Reaching the end leaves the player stopped with its time
 * reset to 0. OneFileServer serves the same bytes for any path and answers Range requests, and the
 * HTTPS test makes its certificate trusted through the TONEWELL_EXTRA_CA_FILE variable.
 */
#include "platform/media/SystemMusicPlayer.h"

#include "MediaFixtures.h"
#include "platform/audio/output/AudioOutput.h"
#include "support/TestAudio.h"
#include "support/TestCertificate.h"

#include <QFile>
#include <QSignalSpy>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

using State = SystemMusicPlayer::PlaybackState;

SystemMusicPlayer::OutputFactory nullOutputs() {
    return [] { return createAudioOutput("null", nullptr, nullptr); };
}

/// Serves one file to every GET on 127.0.0.1; with a certificate, over TLS.
class OneFileServer : public QObject {
public:
    // With a certificate, the server speaks TLS and url() uses https; clients are not asked for
    // certificates of their own.
    explicit OneFileServer(QByteArray body, const test::TestCertificate* certificate = nullptr)
        : m_body(std::move(body)) {
        if (certificate) {
            auto server = std::make_unique<QSslServer>();
            QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
            ssl.setLocalCertificate(certificate->certificate);
            ssl.setPrivateKey(certificate->key);
            ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
            server->setSslConfiguration(ssl);
            m_server = std::move(server);
            m_scheme = QStringLiteral("https");
        } else {
            m_server = std::make_unique<QTcpServer>();
        }
        // This signal serves both the plain and the TLS server. The loop drains every pending
        // socket and makes each one a child of this object.
        connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    // Nothing is answered until a read contains the blank line that ends the
                    // headers.
                    if (!request.contains("\r\n\r\n"))
                        return;
                    ++m_requests;
                    // Ranges as a web server answers them, so the song can be sought.
                    qsizetype from = 0;
                    const qsizetype range = request.indexOf("Range: bytes=");
                    if (range >= 0)
                        from = request.mid(range + 13).split('-').front().toLongLong();
                    // A start past the end is clamped to the body size, which gives a zero-length
                    // body.
                    from = std::clamp<qsizetype>(from, 0, m_body.size());
                    const QByteArray length = QByteArray::number(m_body.size() - from);
                    socket->write(
                        (range >= 0 ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                          QByteArray::number(from) + '-' +
                                          QByteArray::number(m_body.size() - 1) + '/' +
                                          QByteArray::number(m_body.size()) + "\r\n"
                                    : QByteArray("HTTP/1.1 200 OK\r\n")) +
                        "Accept-Ranges: bytes\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
                        length + "\r\nConnection: close\r\n\r\n");
                    socket->write(m_body.mid(from));
                    socket->disconnectFromHost();
                });
            }
        });
        m_server->listen(QHostAddress::LocalHost);
    }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                        .arg(m_scheme)
                        .arg(m_server->serverPort())
                        .arg(path));
    }
    int requests() const { return m_requests; }

private:
    std::unique_ptr<QTcpServer> m_server;
    QString m_scheme = QStringLiteral("http");
    QByteArray m_body;
    int m_requests = 0;
};

// Encodes an mp3 tone into the directory and returns its bytes, or empty bytes if the file cannot
// be read.
QByteArray toneFile(const QTemporaryDir& dir, double seconds) {
    const QString path = dir.filePath(QStringLiteral("far.mp3"));
    test::writeTone(path, seconds);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A cloud item whose only audio source is the given address; it has no protected flag and no other
// metadata beyond the title.
MediaItem cloudItem(const QUrl& url) {
    MediaItem item;
    item.title = QStringLiteral("Far");
    item.isCloudItem = true;
    item.assetUrl = url;
    return item;
}

TEST(SystemMusicPlayerTest, playsAFilePausesSeeksAndReadsZeroStoppedAtTheEnd) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("song.flac"));
    test::writeTone(path, 1.0);
    SystemMusicPlayer player(nullOutputs());
    player.beginGeneratingPlaybackNotifications();
    MediaItem item;
    item.title = QStringLiteral("Song");
    item.assetUrl = QUrl::fromLocalFile(path);
    player.setNowPlayingItem(item);
    // The duration is known as soon as the item is set, before play is called.
    EXPECT_NEAR(player.playbackDuration(), 1.0, 0.05);

    player.play();
    EXPECT_EQ(player.playbackState(), State::playing);
    EXPECT_TRUE(test::waitUntil([&] { return player.currentPlaybackTime() > 0.1; }, 5000));
    player.pause();
    EXPECT_EQ(player.playbackState(), State::paused);

    // Seeking while paused moves the time at once.
    player.setCurrentPlaybackTime(0.8);
    EXPECT_NEAR(player.currentPlaybackTime(), 0.8, 0.01);
    player.play();
    EXPECT_TRUE(test::waitUntil([&] { return player.playbackState() == State::stopped; }, 5000));
    // Playing on from 0.8 runs to the end of the one-second song, where the player stops and
    // resets its time to 0.
    EXPECT_EQ(player.currentPlaybackTime(), 0.0);
}

TEST(SystemMusicPlayerTest, cloudItemStreamsSeeksAndStopsAtItsEnd) {
    QTemporaryDir dir;
    OneFileServer server(toneFile(dir, 3.0));

    SystemMusicPlayer player(nullOutputs());
    player.beginGeneratingPlaybackNotifications();
    player.setNowPlayingItem(cloudItem(server.url(QStringLiteral("/far.mp3"))));
    player.play();
    EXPECT_EQ(player.playbackState(), State::playing);
    ASSERT_TRUE(test::waitUntil([&] { return player.currentPlaybackTime() > 0.1; }, 10000))
        << player.lastError().toStdString();
    EXPECT_NEAR(player.playbackDuration(), 3.0, 0.2);

    // Seeking to 0.5 s before the end of the 3-second stream must still end in the stopped state
    // with the time reset.
    player.setCurrentPlaybackTime(2.5);
    EXPECT_TRUE(test::waitUntil([&] { return player.playbackState() == State::stopped; }, 10000))
        << "a seek near the end plays to the end";
    EXPECT_EQ(player.currentPlaybackTime(), 0.0);
}

TEST(SystemMusicPlayerTest, cloudItemOverHttpsPlaysOnlyWithATrustedCertificate) {
    QTemporaryDir dir;
    const test::TestCertificate certificate;
    OneFileServer server(toneFile(dir, 2.0), &certificate);
    const QUrl url = server.url(QStringLiteral("/far.mp3"));

    SystemMusicPlayer player(nullOutputs());
    player.beginGeneratingPlaybackNotifications();
    QSignalSpy failures(&player, &SystemMusicPlayer::playbackFailed);
    player.setNowPlayingItem(cloudItem(url));
    player.play();
    // Without trust in the test certificate, the first play fails with playbackFailed, leaves the
    // player stopped and sets lastError.
    ASSERT_TRUE(failures.wait(10000)) << "a certificate nobody vouches for is refused";
    EXPECT_EQ(player.playbackState(), State::stopped);
    EXPECT_FALSE(player.lastError().isEmpty());

    // With the variable pointing at the certificate, the same address plays. The item is set again
    // before the retry, and the variable is cleared at the end so it does not reach later tests.
    qputenv("TONEWELL_EXTRA_CA_FILE", QFile::encodeName(certificate.certificateFile));
    player.setNowPlayingItem(cloudItem(url));
    player.play();
    EXPECT_TRUE(test::waitUntil([&] { return player.currentPlaybackTime() > 0.1; }, 10000))
        << player.lastError().toStdString();
    EXPECT_EQ(player.playbackState(), State::playing);
    qunsetenv("TONEWELL_EXTRA_CA_FILE");
}

TEST(SystemMusicPlayerTest, protectedOrMissingAudioFailsWithAMessage) {
    QTemporaryDir dir;
    SystemMusicPlayer player(nullOutputs());
    MediaItem locked;
    locked.title = QStringLiteral("Locked");
    locked.hasProtectedAsset = true;
    // Neither item's file is ever created, and only the protected flag differs between them. Each
    // play returns with the player already stopped and a message set.
    locked.assetUrl = QUrl::fromLocalFile(dir.filePath(QStringLiteral("locked.m4p")));
    player.setNowPlayingItem(locked);
    player.play();
    EXPECT_EQ(player.playbackState(), State::stopped);
    EXPECT_FALSE(player.lastError().isEmpty());

    MediaItem gone = locked;
    gone.hasProtectedAsset = false;
    player.setNowPlayingItem(gone);
    player.play();
    EXPECT_EQ(player.playbackState(), State::stopped);
    EXPECT_FALSE(player.lastError().isEmpty());
}

} // namespace
} // namespace tonewell
