/*
 * Keeps the track information a page published last and the playback state, and reports changes
 * through changed(), seeked() and volumeChanged(). The position is read live from an installed
 * source when there is one. Otherwise it is extrapolated from the last heard position plus the
 * time since then, but only while playing. positionChanged() moves that anchor and reports a seek
 * when the new value strays more than a second from the extrapolation. Volume is read and written
 * only through callbacks the player installs.
 */
#include "platform/session/NowPlaying.h"

#include <cmath>

namespace tonewell {

namespace {
/// A position further than this from where playing on leads is a seek, not timer jitter.
constexpr double kSeekToleranceSeconds = 1.0;
} // namespace

void NowPlaying::setNowPlayingInfo(std::optional<NowPlayingInfo> info) {
    m_info = std::move(info);
    // Publishing restarts the anchor; a missing elapsed time, as for a live stream, counts as 0.
    m_lastPosition = m_info ? m_info->elapsedPlaybackTime.value_or(0.0) : 0.0;
    m_sinceLastPosition.start();
    Q_EMIT changed();
}

void NowPlaying::setPlaybackState(NowPlayingPlaybackState state) {
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT changed();
}

// Example: anchor 10 s, state playing, 2500 ms since the anchor gives 12.5; when paused or stopped
// the anchor is returned unchanged.
double NowPlaying::extrapolated() const {
    if (!m_info || m_info->isLiveStream)
        return 0.0;
    const bool playing = m_state == NowPlayingPlaybackState::playing;
    const double moved =
        playing && m_sinceLastPosition.isValid() ? m_sinceLastPosition.elapsed() / 1000.0 : 0.0;
    return m_lastPosition + moved;
}

double NowPlaying::position() const {
    if (!m_info || m_info->isLiveStream)
        return 0.0;
    return m_positionSource ? m_positionSource() : extrapolated();
}

void NowPlaying::positionChanged(double seconds) {
    if (!m_info || m_info->isLiveStream || !std::isfinite(seconds))
        return;
    // Compared against the old anchor before it moves. Example: anchor 30 s and 1 s played, a
    // report of 31.4 differs by 0.4 and is no seek; a report of 90 emits seeked(90).
    const bool jumped = std::abs(seconds - extrapolated()) > kSeekToleranceSeconds;
    m_lastPosition = seconds;
    m_sinceLastPosition.start();
    if (jumped)
        Q_EMIT seeked(seconds);
}

void NowPlaying::setVolumeControl(std::function<double()> get, std::function<void(double)> set) {
    m_getVolume = std::move(get);
    m_setVolume = std::move(set);
    // Emitted so listeners read volume() again through the new getter.
    Q_EMIT volumeChanged();
}

void NowPlaying::setVolume(double volume) {
    if (!m_setVolume || !std::isfinite(volume))
        return;
    m_setVolume(volume);
    // Emitted even when the setter refused or limited the value, so readers go back to volume()
    // for the real level.
    Q_EMIT volumeChanged();
}

} // namespace tonewell
