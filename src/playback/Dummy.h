#pragma once

#include "store/DefaultManager.h"
#include "store/Tracks.h"

#include <QList>
#include <QString>

namespace tonewell {

class PlayQueue;
class PlayerViewController;

/// The bridge that lets the rest of the app reach the play queue and the player page through
/// class-level calls. Each call works on the instance the application registered with
/// setShared() and does nothing (or answers the empty value) before one is registered.
/// Main thread only.
class Dummy {
public:
    /// Reads the app-wide player source from `defaults`. Nothing is owned.
    Dummy(PlayQueue& queue, PlayerViewController& player, DefaultManager& defaults);

    static Dummy* shared();
    static void setShared(Dummy* bridge);

    static void setGlobalTracksArray(const QList<TrackRef>& tracks);
    static void removeFromGlobalTracksArray(const TrackRef& track);
    /// Plays a downloaded file of the list already handed over, starting a new pass at it.
    static void playDownloadedAudio(const TrackRef& track);
    /// Hands over `src` (the downloaded files) and plays the one titled `fileName`.
    static void playDownloadedAudio(const QString& fileName, const QList<TrackRef>& src);
    /// The playing track's title; empty when there is none or it has no title.
    static QString getCurrentlyPlayingSongTitle();
    static PlayerSourceStatus getPlayerSourceStatus();
    /// Stores the source; a change of source empties the queue.
    static void setPlayerSourceStatus(PlayerSourceStatus status);

private:
    PlayQueue& m_queue;
    PlayerViewController& m_player;
    DefaultManager& m_defaults;
    PlayerSourceStatus m_sourceStatus;
};

} // namespace tonewell
