/*
 * Gives other screens a narrow way into the shared play queue and the player page. Handing over a
 * list replaces the queue's list and forgets the playlist name. Playing an entry goes to the
 * player page with a new pass and the track rotated to the front. Reads come straight from the
 * queue's fields. The player source is cached at construction; changing it writes the value back
 * to the defaults and empties the queue's list.
 */
#include "playback/PlayerBridge.h"

#include "playback/PlayQueue.h"
#include "playback/PlayerPage.h"

#include <QVariant>

namespace tonewell {

PlayerBridge::PlayerBridge(PlayQueue& queue, PlayerPage& player, DefaultManager& defaults)
    : m_queue(queue)
    , m_player(player)
    , m_defaults(defaults)
    , m_sourceStatus(defaults.lastPlayerSourceStatus()) {
}

void PlayerBridge::setGlobalTracksArray(const QList<TrackRef>& tracks) {
    m_queue.globalTracksArray = tracks;
    // The reset means a playlist screen must call setPlayingPlaylistName after this, since an
    // earlier call would be wiped.
    m_queue.playingPlaylistName.reset();
}

const QList<TrackRef>& PlayerBridge::globalTracksArray() const {
    return m_queue.globalTracksArray;
}

void PlayerBridge::setPlayingPlaylistName(std::optional<QString> name) {
    m_queue.playingPlaylistName = std::move(name);
}

std::optional<QString> PlayerBridge::playingPlaylistName() const {
    return m_queue.playingPlaylistName;
}

void PlayerBridge::playTrack(const TrackRef& track) {
    if (track)
        m_player.playTrack(track, true, true);
}

TrackRef PlayerBridge::currentTrack() const {
    return m_queue.currentTrack;
}

void PlayerBridge::closePlayer() {
    m_player.closePlayer();
}

void PlayerBridge::removeFromGlobalTracksArray(const TrackRef& track) {
    m_queue.globalTracksArray.removeAll(track);
}

void PlayerBridge::playDownloadedAudio(const TrackRef& track) {
    if (track)
        m_player.playTrack(track, true, true);
}

void PlayerBridge::playDownloadedAudio(const QString& fileName, const QList<TrackRef>& src) {
    for (const TrackRef& track : src) {
        // Matches by title only: the first equal title wins, and with no match nothing is handed
        // over or played.
        if (track && track->title == fileName) {
            setGlobalTracksArray(src);
            m_player.playTrack(track, true, true);
            return;
        }
    }
}

QString PlayerBridge::getCurrentlyPlayingSongTitle() const {
    if (!m_queue.currentTrack || m_player.currentTrackUnplayable())
        return {};
    return m_queue.currentTrack->title.value_or(QString());
}

void PlayerBridge::setPlayerSourceStatus(PlayerSourceStatus status) {
    // Setting the same source again returns early, so the queue's list survives it.
    if (m_sourceStatus == status)
        return;
    m_sourceStatus = status;
    m_defaults.set(DefaultManager::lastPlayerSourceStatusKey, QVariant(static_cast<int>(status)));
    m_queue.globalTracksArray.clear();
}

} // namespace tonewell
