#pragma once

#include "store/DefaultManager.h"
#include "store/Track.h"

#include <QList>
#include <QString>
#include <optional>

namespace tonewell {

class PlayQueue;
class PlayerPage;

/// How the other screens reach the play queue and the player page: hand over a list, play one
/// of its entries, ask what plays, and keep the app-wide player source. The application owns
/// one with the player page. Main thread only.
class PlayerBridge {
public:
    /// Reads the app-wide player source from `defaults`. Nothing is owned.
    PlayerBridge(PlayQueue& queue, PlayerPage& player, DefaultManager& defaults);

    /// Hands over a list; the queue is no longer one started from a playlist (a playlist's
    /// screen names itself after with `setPlayingPlaylistName`).
    void setGlobalTracksArray(const QList<TrackRef>& tracks);
    const QList<TrackRef>& globalTracksArray() const;
    /// The user playlist the queue was started from; none when it came from another list.
    void setPlayingPlaylistName(std::optional<QString> name);
    std::optional<QString> playingPlaylistName() const;
    /// Plays `track` of the list handed over, starting a new pass at it.
    void playTrack(const TrackRef& track);
    /// The playing track; null when there is none.
    TrackRef currentTrack() const;
    /// Stops playback, hides the player page and empties the queue.
    void closePlayer();
    void removeFromGlobalTracksArray(const TrackRef& track);
    /// Plays a downloaded file of the list already handed over, starting a new pass at it.
    void playDownloadedAudio(const TrackRef& track);
    /// Hands over `src` (the downloaded files) and plays the one titled `fileName`.
    void playDownloadedAudio(const QString& fileName, const QList<TrackRef>& src);
    /// The playing track's title; empty when there is none, it has no title or it could not be
    /// opened (a track that failed to open is current but does not play).
    QString getCurrentlyPlayingSongTitle() const;
    PlayerSourceStatus getPlayerSourceStatus() const { return m_sourceStatus; }
    /// Stores the source; a change of source empties the queue.
    void setPlayerSourceStatus(PlayerSourceStatus status);

private:
    PlayQueue& m_queue;
    PlayerPage& m_player;
    DefaultManager& m_defaults;
    PlayerSourceStatus m_sourceStatus;
};

} // namespace tonewell
