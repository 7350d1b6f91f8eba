/*
 * Plays one library track through the system music player for the player page. play() clears the
 * player, looks the track up by title and artist, queues it alone and starts it after a short
 * delay, while a one-second timer reports the time to the page and notices the end. play, resume,
 * pause and stop all advance a shared start token, so each of them cancels a pending delayed
 * start. The constructor registers the path with the page and the destructor unregisters it.
 */
#include "playback/SystemPlayerPath.h"

#include "platform/media/SystemMusicPlayer.h"
#include "playback/LibrarySource.h"
#include "store/PlayerTime.h"

#include <cmath>

namespace tonewell {

namespace {
constexpr int kTimerMs = 1000;
constexpr int kStartDelayMs = 500;
} // namespace

SystemPlayerPath::SystemPlayerPath(PlayerPage& page, LibrarySource& source,
                                   SystemMusicPlayer& player, QObject* parent)
    : QObject(parent)
    , m_page(page)
    , m_source(source)
    , m_player(player) {
    m_timer.setInterval(kTimerMs);
    connect(&m_timer, &QTimer::timeout, this, &SystemPlayerPath::updateTime);
    m_page.setSystemPlayer(this);
}

SystemPlayerPath::~SystemPlayerPath() {
    m_page.setSystemPlayer(nullptr);
}

// The timer and the player are cleared before the lookup, so a failed lookup returns false with
// nothing playing and the page untouched.
bool SystemPlayerPath::play(const TrackRef& track) {
    m_timer.stop();
    m_player.pause();
    m_player.setNowPlayingItem(std::nullopt);
    const std::optional<MediaItem> item = m_source.lookUpForPlay(track->title, track->artistName);
    if (!item)
        return false;
    m_page.setProtectedSong(track->title.value_or(QString()));
    m_player.setNowPlayingItem(*item);
    m_player.setQueue({*item});
    m_player.setCurrentPlaybackTime(0);
    const quint64 start = ++m_startToken;
    QTimer::singleShot(kStartDelayMs, this, [this, start] {
        // A pause or another song in the meantime wins over the delayed start.
        if (start == m_startToken)
            m_player.play();
    });
    // The total is the longer of the item's and the player's durations, floored to whole seconds:
    // 212.7 and 0 give 212.
    m_total = std::floor(std::max(item->playbackDuration, m_player.playbackDuration()));
    m_page.setSystemPlayerTime(0, m_total);
    m_player.beginGeneratingPlaybackNotifications();
    m_timer.start();
    return true;
}

void SystemPlayerPath::resume() {
    ++m_startToken;
    m_player.play();
    m_timer.start();
}

void SystemPlayerPath::pause() {
    ++m_startToken;
    m_player.pause();
}

void SystemPlayerPath::stop() {
    ++m_startToken;
    m_timer.stop();
    m_player.endGeneratingPlaybackNotifications();
    if (m_player.nowPlayingItem())
        m_player.setNowPlayingItem(std::nullopt);
}

void SystemPlayerPath::seek(double seconds) {
    m_player.setCurrentPlaybackTime(seconds);
}

bool SystemPlayerPath::isPlaying() const {
    return m_player.playbackState() == SystemMusicPlayer::PlaybackState::playing;
}

void SystemPlayerPath::updateTime() {
    const double now = m_player.currentPlaybackTime();
    // A time of zero with the player not playing is taken as the end of the song. At zero while
    // playing, as right after a start, neither branch reports.
    if (now <= 0 && !isPlaying()) {
        m_timer.stop();
        // The page's guard keeps a second report of the same end from counting.
        m_page.audioManagerDidFinish(timeText(0), timeText(m_total));
        return;
    }
    if (now > 0)
        m_page.setSystemPlayerTime(now, m_total);
}

} // namespace tonewell
