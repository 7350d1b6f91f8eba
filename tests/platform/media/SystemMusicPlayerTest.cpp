#include "platform/media/SystemMusicPlayer.h"

#include "MediaFixtures.h"
#include "platform/audio/output/AudioOutput.h"
#include "support/TestAudio.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

using State = SystemMusicPlayer::PlaybackState;

SystemMusicPlayer::OutputFactory nullOutputs() {
    return [] { return createAudioOutput("null", nullptr, nullptr); };
}

/// Serves one file to every GET on 127.0.0.1.
class OneFileServer : public QObject {
public:
    explicit OneFileServer(QByteArray body)
        : m_body(std::move(body)) {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
                              QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n");
                socket->write(m_body);
                socket->disconnectFromHost();
            });
        });
    }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

private:
    QTcpServer m_server;
    QByteArray m_body;
};

TEST(SystemMusicPlayerTest, playsAFilePausesSeeksAndReadsZeroStoppedAtTheEnd) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("song.flac"));
    test::writeTone(path, 1.0);
    SystemMusicPlayer player(nullOutputs(), dir.filePath(QStringLiteral("cache")));
    player.beginGeneratingPlaybackNotifications();
    MediaItem item;
    item.title = QStringLiteral("Song");
    item.assetUrl = QUrl::fromLocalFile(path);
    player.setNowPlayingItem(item);
    EXPECT_NEAR(player.playbackDuration(), 1.0, 0.05);

    player.play();
    EXPECT_EQ(player.playbackState(), State::playing);
    EXPECT_TRUE(test::waitUntil([&] { return player.currentPlaybackTime() > 0.1; }, 5000));
    player.pause();
    EXPECT_EQ(player.playbackState(), State::paused);

    player.setCurrentPlaybackTime(0.8);
    EXPECT_NEAR(player.currentPlaybackTime(), 0.8, 0.01);
    player.play();
    EXPECT_TRUE(test::waitUntil([&] { return player.playbackState() == State::stopped; }, 5000));
    EXPECT_EQ(player.currentPlaybackTime(), 0.0);
}

TEST(SystemMusicPlayerTest, cloudItemArrivesOverHttpAndPlays) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("far.mp3"));
    test::writeTone(path, 1.0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    OneFileServer server(file.readAll());

    SystemMusicPlayer player(nullOutputs(), dir.filePath(QStringLiteral("cache")));
    MediaItem item;
    item.title = QStringLiteral("Far");
    item.isCloudItem = true;
    item.assetUrl = server.url(QStringLiteral("/far.mp3"));
    player.setNowPlayingItem(item);
    player.play();
    EXPECT_TRUE(test::waitUntil([&] { return player.currentPlaybackTime() > 0.1; }, 10000))
        << player.lastError().toStdString();
    EXPECT_EQ(player.playbackState(), State::playing);
}

TEST(SystemMusicPlayerTest, protectedOrMissingAudioFailsWithAMessage) {
    QTemporaryDir dir;
    SystemMusicPlayer player(nullOutputs(), dir.path());
    MediaItem locked;
    locked.title = QStringLiteral("Locked");
    locked.hasProtectedAsset = true;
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
