#pragma once

#include "platform/session/RemoteCommands.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace tonewell {

class NowPlaying;

/// Shows the now-playing centre and the remote commands on the session bus as an MPRIS 2 media
/// player (org.mpris.MediaPlayer2 and its Player interface), which the desktop's media keys,
/// lock screen and `playerctl` speak. Every property change goes out as PropertiesChanged; the
/// position is read live and a jump of it is the Seeked signal. Main thread only.
class MprisService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* baseName = "org.mpris.MediaPlayer2.tonewell";
    static constexpr const char* objectPath = "/org/mpris/MediaPlayer2";

    /// Neither is owned; both outlive the service.
    MprisService(NowPlaying& nowPlaying, RemoteCommands& commands, QObject* parent = nullptr);
    ~MprisService() override;

    /// Takes the bus name (with ".instance<pid>" when another player holds it) and shows the
    /// player on `connection`. False, saying nothing, when the bus is not there or refuses.
    bool registerOn(const QDBusConnection& connection);
    /// The name taken; empty while not registered.
    QString busName() const { return m_busName; }

    /// The window's raise; without one CanRaise is false.
    void setRaiseHandler(std::function<void()> raise) { m_raise = std::move(raise); }
    void setQuitHandler(std::function<void()> quit) { m_quit = std::move(quit); }
    /// The covers published as mpris:artUrl are written into `folder` (the cache).
    void setArtworkFolder(const QString& folder) { m_artworkFolder = folder; }

    // What the adaptors read and call.
    bool canRaise() const { return bool(m_raise); }
    bool canQuit() const { return bool(m_quit); }
    void raise();
    void quit();
    QVariantMap metadata();
    QString playbackStatus() const;
    qlonglong position() const;
    double volume() const;
    void setVolume(double volume);
    bool canCommand(RemoteCommand command) const;
    bool canSeek() const;
    /// Runs a remote command; false when it failed.
    bool command(RemoteCommand command);
    /// Moves the position by `offsetUs`; past the end it acts as next.
    bool seek(qlonglong offsetUs);
    /// Moves to `positionUs` of the track `trackId`; a stale id or a position outside the track
    /// is ignored (true). False when the command failed.
    bool setPosition(const QString& trackId, qlonglong positionUs);

    /// Writes `text` so the bus takes it: lone surrogates become U+FFFD, NULs go.
    static QString busText(const QString& text);

private:
    void schedulePublish();
    void publish();
    QVariantMap playerProperties();
    QString writeArtwork();

    NowPlaying& m_nowPlaying;
    RemoteCommands& m_commands;
    QDBusConnection m_connection;
    QString m_busName;
    std::function<void()> m_raise;
    std::function<void()> m_quit;
    QString m_artworkFolder;
    QString m_artworkFile;
    qint64 m_artworkKey = 0;
    QVariantMap m_published;
    bool m_publishScheduled = false;
};

} // namespace tonewell
