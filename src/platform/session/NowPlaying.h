#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace tonewell {

/// What plays, as the desktop's media controls show it.
struct NowPlayingInfo {
    /// Stays the same for as long as the same track is current; letters, digits and '_' only.
    QString trackId;
    QString title;
    QString albumTitle;
    QString artist;
    /// Seconds; none for a live stream.
    std::optional<double> playbackDuration;
    /// 1.0 while playing, 0.0 otherwise.
    double playbackRate = 0.0;
    /// Seconds, at the time of publishing; none for a live stream.
    std::optional<double> elapsedPlaybackTime;
    /// Null when there is none.
    QImage artwork;
    bool isLiveStream = false;
    /// 255: any audio.
    int mediaType = 255;
};

enum class NowPlayingPlaybackState { unknown = 0, playing = 1, paused = 2, stopped = 3 };

/// The now-playing centre: the information a player page published last and its playback state.
/// The pages publish; MprisService shows it on the session bus. Main thread only.
class NowPlaying : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void setNowPlayingInfo(std::optional<NowPlayingInfo> info);
    const std::optional<NowPlayingInfo>& nowPlayingInfo() const { return m_info; }
    void setPlaybackState(NowPlayingPlaybackState state);
    NowPlayingPlaybackState playbackState() const { return m_state; }

    /// Where the position is read live (seconds); without one it is worked out from the last
    /// published elapsed time and rate.
    void setPositionSource(std::function<double()> source) { m_positionSource = std::move(source); }
    /// Seconds; 0 without a track or for a live stream.
    double position() const;
    /// The page's position moved to `seconds`: a jump away from where playing on would have
    /// led is reported as seeked().
    void positionChanged(double seconds);

    /// The player's volume (1.0 normal, up to 3.0 boosted): read through `get`, changed
    /// through `set`, which may refuse or limit it.
    void setVolumeControl(std::function<double()> get, std::function<void(double)> set);
    double volume() const { return m_getVolume ? m_getVolume() : 1.0; }
    void setVolume(double volume);
    bool canSetVolume() const { return bool(m_setVolume); }
    /// The volume changed elsewhere (the panel).
    void volumeMayHaveChanged() { Q_EMIT volumeChanged(); }

Q_SIGNALS:
    /// The information or the playback state changed.
    void changed();
    void volumeChanged();
    /// The position jumped to `seconds`.
    void seeked(double seconds);

private:
    double extrapolated() const;

    std::optional<NowPlayingInfo> m_info;
    NowPlayingPlaybackState m_state = NowPlayingPlaybackState::unknown;
    std::function<double()> m_positionSource;
    std::function<double()> m_getVolume;
    std::function<void(double)> m_setVolume;
    /// The position last heard of, and when.
    double m_lastPosition = 0;
    QElapsedTimer m_sinceLastPosition;
};

} // namespace tonewell
