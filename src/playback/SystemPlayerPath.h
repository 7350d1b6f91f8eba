#pragma once

#include "playback/PlayerPage.h"

#include <QObject>
#include <QTimer>

namespace tonewell {

class LibrarySource;
class SystemMusicPlayer;

/// How the player page plays a library song the engine must not take: looks it up by title and
/// artist, hands it to the system music player and watches that player once a second for the
/// time and the end of the song. Main thread only.
class SystemPlayerPath : public QObject, public SystemPlayerControl {
    Q_OBJECT
public:
    /// Nothing is owned; all must outlive the path.
    SystemPlayerPath(PlayerPage& page, LibrarySource& source, SystemMusicPlayer& player,
                     QObject* parent = nullptr);
    ~SystemPlayerPath() override;

    bool play(const TrackRef& track) override;
    void resume() override;
    void pause() override;
    void stop() override;
    void seek(double seconds) override;
    bool isPlaying() const override;

    SystemMusicPlayer& player() const { return m_player; }

private:
    /// The one-second timer's look at the player.
    void updateTime();

    PlayerPage& m_page;
    LibrarySource& m_source;
    SystemMusicPlayer& m_player;
    QTimer m_timer;
    double m_total = 0;
    /// Identifies the pending delayed start; any later gesture invalidates it.
    quint64 m_startToken = 0;
};

} // namespace tonewell
