#include "playback/Dummy.h"

#include "playback/PlayQueue.h"
#include "playback/PlayerViewController.h"

#include <QVariant>

namespace tonewell {

namespace {
Dummy* g_shared = nullptr;
}

Dummy::Dummy(PlayQueue& queue, PlayerViewController& player, DefaultManager& defaults)
    : m_queue(queue)
    , m_player(player)
    , m_defaults(defaults)
    , m_sourceStatus(defaults.lastPlayerSourceStatus()) {
}

Dummy* Dummy::shared() {
    return g_shared;
}

void Dummy::setShared(Dummy* bridge) {
    g_shared = bridge;
}

void Dummy::setGlobalTracksArray(const QList<TrackRef>& tracks) {
    if (g_shared)
        g_shared->m_queue.globalTracksArray = tracks;
}

void Dummy::removeFromGlobalTracksArray(const TrackRef& track) {
    if (g_shared)
        g_shared->m_queue.globalTracksArray.removeAll(track);
}

void Dummy::playDownloadedAudio(const TrackRef& track) {
    if (g_shared && track)
        g_shared->m_player.playTrack(track, true, true);
}

void Dummy::playDownloadedAudio(const QString& fileName, const QList<TrackRef>& src) {
    if (!g_shared)
        return;
    for (const TrackRef& track : src) {
        if (track && track->title == fileName) {
            setGlobalTracksArray(src);
            g_shared->m_player.playTrack(track, true, true);
            return;
        }
    }
}

QString Dummy::getCurrentlyPlayingSongTitle() {
    if (!g_shared || !g_shared->m_queue.currentTrack)
        return {};
    return g_shared->m_queue.currentTrack->title.value_or(QString());
}

PlayerSourceStatus Dummy::getPlayerSourceStatus() {
    return g_shared ? g_shared->m_sourceStatus : PlayerSourceStatus::library;
}

void Dummy::setPlayerSourceStatus(PlayerSourceStatus status) {
    if (!g_shared || g_shared->m_sourceStatus == status)
        return;
    g_shared->m_sourceStatus = status;
    g_shared->m_defaults.set(DefaultManager::lastPlayerSourceStatusKey,
                             QVariant(static_cast<int>(status)));
    g_shared->m_queue.globalTracksArray.clear();
}

} // namespace tonewell
