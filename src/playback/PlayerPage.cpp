/*
 * Drives playback of the shared queue. playTrack asks the queue to place the track, then routes it
 * to the effects engine or, for tracks without a URL, to the system player control, and records
 * the start. The buttons get a Step from the queue and feed it back into playTrack; queue-screen
 * edits do the same with the track the queue returns. The engine reports time, end and resume
 * through the delegate methods. An end report is debounced by a flag and handled on a queued call
 * that applies the repeat mode. Shuffle and repeat are written to the defaults on every toggle.
 */
#include "playback/PlayerPage.h"

#include "playback/PlaybackLog.h"
#include "store/DefaultManager.h"
#include "store/DirectoryManager.h"
#include "store/LibraryStore.h"
#include "store/PlayerTime.h"
#include "store/ReviewPrompt.h"

#include <QMetaObject>
#include <QTimer>
#include <QVariant>
#include <memory>
#include <random>

namespace tonewell {

namespace {

// Each playTrack call with a track schedules its own review request after this delay, even one the
// queue then refuses.
constexpr int kReviewRequestDelayMs = 500;
/// Past this position a new end report belongs to a new play of the track.
constexpr double kFinishGuardSeconds = 5.0;

// The engine sits in a shared_ptr so every copy of the returned function draws from one sequence
// instead of each repeating the same numbers.
PlayQueue::RandomSource uniformRandom() {
    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    return [engine](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(*engine);
    };
}

/// Library songs that cannot be opened as files belong to the system music player.
bool usesSystemPlayer(const Track& track) {
    // Decides which player pause, resume, seek and isPlaying address; playTrack itself routes by
    // whether the track has a URL.
    return track.playerSourceStatus == PlayerSourceStatus::library &&
           track.assetKind != AssetKind::localFile;
}

} // namespace

PlayerPage::PlayerPage(PlaybackEngine& engine, PlayQueue& queue, DefaultManager& defaults,
                       LibraryStore* store, DirectoryManager* directories, ReviewPrompt* review,
                       PlayQueue::RandomSource random, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_queue(queue)
    , m_defaults(defaults)
    , m_store(store)
    , m_directories(directories)
    , m_review(review)
    , m_random(random ? std::move(random) : uniformRandom())
    , m_recentSongs(store) {
    // Shuffle and repeat come back from the defaults, so the page resumes with the last stored
    // choices.
    m_shuffle = m_defaults.flag(DefaultManager::mediaControlShuffleKey);
    const int mode = m_defaults.repeatMode();
    // A stored mode outside 0 to 2 becomes 0, repeat off; for example a stored 5 gives 0.
    m_repeatMode = mode >= 0 && mode <= 2 ? mode : 0;
    // The favourite button follows changes made elsewhere: the favourites screen, another process.
    if (m_store)
        connect(m_store, &LibraryStore::favouritesChanged, this, &PlayerPage::refreshFavourite);
}

PlayerPage::~PlayerPage() {
    // Detaches only while this page is still the engine's delegate, so a delegate set elsewhere
    // later is left in place.
    if (m_engine.delegate() == this)
        m_engine.setDelegate(nullptr);
}

void PlayerPage::playTrack(const TrackRef& track, bool resetPass, bool rotate) {
    if (!track)
        return;
    // The timer is tied to this page, so it is dropped if the page goes first; m_review is a
    // QPointer and may be null by the time it fires.
    QTimer::singleShot(kReviewRequestDelayMs, this, [this] {
        if (m_review)
            m_review->requestReview();
    });
    // Opens the page full only from hidden; a mini page stays mini.
    if (m_pageStatus == PlayerPageStatus::hidden)
        setPageStatus(PlayerPageStatus::full);

    // On refusal nothing is loaded, but the page may already have been opened and a review request
    // scheduled.
    if (!m_queue.place(track, resetPass, rotate))
        return;
    // A new track: an end report from now on is its own, however short it is.
    m_didItemFinishedPlayingCalledRecently = false;
    Q_EMIT buttonsChanged();

    // Texts and length are cleared before loading so no values of the previous track show;
    // playThroughEngine sets the length again.
    m_elapsedText.clear();
    m_remainingText.clear();
    m_totalTime = 0;
    setCurrentTime(0);
    Q_EMIT currentTrackChanged();

    // Three routes. File tracks are found by title in the directories. Other tracks with a URL go
    // to the engine directly. Other tracks without one go to the system player.
    if (track->playerSourceStatus != PlayerSourceStatus::file) {
        if (!track->tracksURL) {
            // The engine must not take it: the system music player plays it, when it is in
            // the library.
            m_engine.pausePlayback();
            // Unplayable when no system player is attached or it cannot find the track.
            m_currentUnplayable = !m_systemPlayer || !m_systemPlayer->play(track);
            if (m_currentUnplayable) {
                qCInfo(lcPlayback).noquote()
                    << QStringLiteral("Unable to Play: ") + track->title.value_or(QString());
                Q_EMIT alertRequested(
                    QStringLiteral("Unable to Play"),
                    QStringLiteral("Please add the song to your music library first to play."));
            }
            Q_EMIT playingChanged(isPlaying());
        } else {
            playThroughEngine(track->tracksURL);
        }
    } else {
        // Stays empty without a directory manager, a title or a matching file; playThroughEngine
        // then marks the track unplayable, but it stays current.
        std::optional<QUrl> url;
        if (m_directories && track->title) {
            if (const auto path = m_directories->findFile(*track->title))
                url = QUrl::fromLocalFile(*path);
        }
        playThroughEngine(url);
    }

    refreshFavourite();
    // A track loaded to wait paused has not started: it counts when it is resumed.
    m_startPending = m_loadingPaused;
    // The skipped recordStart is made up by playerPauseToPlay on the first resume, so each start
    // is counted once.
    if (!m_startPending)
        recordStart(track);
}

QString PlayerPage::title() const {
    return m_queue.currentTrack ? m_queue.currentTrack->title.value_or(QString()) : QString();
}

QString PlayerPage::artist() const {
    return m_queue.currentTrack ? m_queue.currentTrack->artistName.value_or(QString()) : QString();
}

QString PlayerPage::album() const {
    return m_queue.currentTrack ? m_queue.currentTrack->albumName.value_or(QString()) : QString();
}

void PlayerPage::setProtectedSong(const std::optional<QString>& title) {
    m_protectedSong = title;
}

// No mark opens the panel; a titled mark refuses with an alert; an empty title refuses without
// one.
bool PlayerPage::mayOpenEffectPanel() {
    if (!m_protectedSong)
        return true;
    if (!m_protectedSong->isEmpty())
        Q_EMIT protectedSongAlertRequested(*m_protectedSong);
    return false;
}

void PlayerPage::setSystemPlayerTime(double seconds, double total) {
    m_totalTime = total;
    // Any progress means the song plays again, so its next end report is accepted rather than
    // dropped as a duplicate.
    if (seconds > 0)
        m_didItemFinishedPlayingCalledRecently = false;
    m_elapsedText = timeText(seconds);
    // Remaining is clamped at zero: position 200 of a 190-second song shows "-" with the text for
    // 0.
    m_remainingText = QStringLiteral("-") + timeText(std::max(0.0, total - seconds));
    setCurrentTime(seconds);
}

void PlayerPage::playThroughEngine(const std::optional<QUrl>& url) {
    // Engine playback never carries the protected mark, and the system player is stopped so the
    // two never sound together.
    m_protectedSong.reset();
    if (m_systemPlayer)
        m_systemPlayer->stop();
    // A missing URL or a failed load leaves the track current but unplayable; the engine still
    // becomes the delegate below.
    m_currentUnplayable = !url || !m_engine.loadAndPlay(*url);
    Q_EMIT nowPlayingUpdateRequested(true);
    m_totalTime = m_engine.fileDurationSeconds();
    m_engine.setDelegate(this);
    // The engine started playing before the page listened: that resume is the page's too.
    if (m_engine.isPlaying())
        m_lastPlayerAction = QStringLiteral("PLAY");
    Q_EMIT timeChanged();
    Q_EMIT playingChanged(isPlaying());
}

void PlayerPage::refreshFavourite() {
    const TrackRef track = m_queue.currentTrack;
    // Without a store, or with no track, the state reads as not favourite; the result is written
    // onto the track as well as the page.
    const bool favourite = track && m_store && m_store->isFavourite(*track);
    if (track)
        track->isFavorited = favourite;
    m_isFavourite = favourite;
    Q_EMIT favouriteChanged(favourite);
}

void PlayerPage::recordStart(const TrackRef& track) {
    Q_EMIT trackStarted(track);
    m_recentSongs.trackStarted(track);
    // The play count is keyed by title, so tracks that share a title share a count, and an
    // untitled track is not counted.
    if (m_store && track->title)
        m_store->incrementPlayCount(*track->title);
}

void PlayerPage::setCurrentTime(double seconds) {
    m_currentTime = seconds;
    Q_EMIT timeChanged();
}

// The queue is asked with the current shuffle flag and random source. playTrack then places the
// returned track with rotate set.
void PlayerPage::btnNextAction() {
    Q_EMIT selectionFeedbackRequested();
    setCurrentTime(0);
    const std::optional<PlayQueue::Step> step = m_queue.next(m_shuffle, m_random);
    // Emitted before the null check, so the buttons refresh even when there is nothing to play.
    Q_EMIT buttonsChanged();
    if (!step)
        return;
    playTrack(step->track, step->resetPass, true);
    refreshFavourite();
    Q_EMIT nowPlayingUpdateRequested(false);
}

void PlayerPage::btnPreviousAction() {
    Q_EMIT selectionFeedbackRequested();
    setCurrentTime(0);
    const std::optional<PlayQueue::Step> step = m_queue.previous();
    // Unlike next, nothing is emitted when there is no previous step.
    if (!step)
        return;
    Q_EMIT buttonsChanged();
    playTrack(step->track, step->resetPass, true);
    refreshFavourite();
    Q_EMIT nowPlayingUpdateRequested(false);
}

void PlayerPage::btnShuffleAction() {
    m_shuffle = !m_shuffle;
    m_defaults.set(DefaultManager::mediaControlShuffleKey, QVariant(m_shuffle));
    Q_EMIT shuffleChanged(m_shuffle);
}

void PlayerPage::btnRepeateAction() {
    // Cycles 0, 1, 2, 0 (off, repeat all, repeat one) and stores each value at once.
    m_repeatMode = (m_repeatMode + 1) % 3;
    m_defaults.set(DefaultManager::mediaControlRepeateModeKey, QVariant(m_repeatMode));
    Q_EMIT repeatModeChanged(m_repeatMode);
}

void PlayerPage::btnPlayPauseAction() {
    if (isPlaying())
        playerPlayToPause();
    else
        playerPauseToPlay();
}

QString PlayerPage::btnFavouriteAction() {
    const TrackRef track = m_queue.currentTrack;
    if (!track || !m_store)
        return {};
    QString text;
    // The state shown afterwards is re-read from the store by refreshFavourite rather than flipped
    // locally.
    if (m_store->isFavourite(*track)) {
        m_store->removeFavourite(*track);
        text = QStringLiteral("Removed from Favorites.");
    } else {
        m_store->addFavourite(*track);
        text = QStringLiteral("Added to Favorites.");
    }
    refreshFavourite();
    Q_EMIT indicatorMessage(text);
    return text;
}

void PlayerPage::playerPauseToPlay() {
    const TrackRef track = m_queue.currentTrack;
    if (!track)
        return;
    if (!usesSystemPlayer(*track))
        m_engine.resumePlayback();
    else if (m_systemPlayer)
        m_systemPlayer->resume();
    m_lastPlayerAction = QStringLiteral("PLAY");
    // Only the first resume of a track loaded paused records its start; later resumes do not.
    if (m_startPending) {
        m_startPending = false;
        recordStart(track);
    }
    Q_EMIT playingChanged(isPlaying());
}

void PlayerPage::playerPlayToPause() {
    const TrackRef track = m_queue.currentTrack;
    if (!track)
        return;
    if (!usesSystemPlayer(*track))
        m_engine.pausePlayback(); // also takes the visualizer tap off the mixer
    else if (m_systemPlayer)
        m_systemPlayer->pause();
    m_lastPlayerAction = QStringLiteral("PAUSE");
    Q_EMIT playingChanged(isPlaying());
}

bool PlayerPage::isPlaying() const {
    const TrackRef track = m_queue.currentTrack;
    // Without a current track nothing counts as playing, even if the engine still runs.
    if (track && usesSystemPlayer(*track))
        return m_systemPlayer && m_systemPlayer->isPlaying();
    return track && m_engine.isPlaying();
}

void PlayerPage::setSeeking(bool seeking) {
    if (m_seeking == seeking)
        return;
    m_seeking = seeking;
    Q_EMIT seekingChanged(seeking);
}

void PlayerPage::seekTo(double seconds) {
    setSeeking(false);
    // Clearing the guard here lets an end reached after seeking be handled as a new end.
    m_didItemFinishedPlayingCalledRecently = false;
    const TrackRef track = m_queue.currentTrack;
    if (track && usesSystemPlayer(*track)) {
        if (m_systemPlayer)
            m_systemPlayer->seek(seconds);
        setCurrentTime(seconds);
        return;
    }
    m_engine.seekTo(static_cast<float>(seconds));
    setCurrentTime(seconds);
}

void PlayerPage::closePlayer() {
    // Both players stop before the queue is emptied and the page state is reset to no track.
    m_engine.pausePlayback();
    if (m_systemPlayer)
        m_systemPlayer->stop();
    setPageStatus(PlayerPageStatus::hidden);
    m_queue.clear();
    m_startPending = false;
    m_currentUnplayable = false;
    m_isFavourite = false;
    m_totalTime = 0;
    setCurrentTime(0);
    Q_EMIT currentTrackChanged();
    Q_EMIT buttonsChanged();
    Q_EMIT playingChanged(false);
}

void PlayerPage::setPageStatus(PageStatus status) {
    if (m_pageStatus == status)
        return;
    m_pageStatus = status;
    Q_EMIT pageStatusChanged(status);
}

void PlayerPage::tapRecentlyPlayed(int row) {
    // Played without a new pass or rotation, leaving the order as the queue left it.
    if (const TrackRef track = m_queue.tapRecentlyPlayed(row))
        playTrack(track, false, false);
    Q_EMIT buttonsChanged();
}

void PlayerPage::tapPlayingNext(int row) {
    if (const TrackRef track = m_queue.tapPlayingNext(row))
        playTrack(track, false, false);
    Q_EMIT buttonsChanged();
}

PlayQueue::Removal PlayerPage::removeRows(const std::set<int>& positions) {
    const PlayQueue::Removal removal = m_queue.removeRows(positions);
    Q_EMIT buttonsChanged();
    if (!removal.indicator.isEmpty())
        Q_EMIT indicatorMessage(removal.indicator);
    return removal;
}

bool PlayerPage::moveRow(PlayQueue::Section fromSection, int fromRow, PlayQueue::Section toSection,
                         int toRow) {
    const PlayQueue::Drop drop = m_queue.move(fromSection, fromRow, toSection, toRow);
    // Only a drop that changed the playing track starts playback; a refused drop returns false so
    // the view reloads.
    if (drop.play)
        playTrack(drop.play, false, false);
    Q_EMIT buttonsChanged();
    return !drop.refused;
}

void PlayerPage::audioManagerDidUpdateTime(const QString& elapsedText,
                                           const QString& remainingText) {
    // While the slider is dragged, reports leave the shown time alone so it does not jump under
    // the finger.
    if (m_seeking)
        return;
    const float rate = m_engine.audioSampleRate();
    // The position comes from the engine's sample position over its sample rate, not from the
    // texts: 441000 samples at 44100 Hz give 10 seconds.
    const double position =
        rate > 0 ? static_cast<double>(m_engine.currentPosition()) / double(rate) : 0.0;
    // A zero rate or a zero position is ignored, so an early report does not reset the shown time.
    if (position <= 0)
        return;
    m_elapsedText = elapsedText;
    m_remainingText = QStringLiteral("-") + remainingText;
    setCurrentTime(position);
    // Only progress past 5 seconds clears the end guard, so a report at, say, 2 seconds cannot let
    // a duplicate end report through.
    if (position > kFinishGuardSeconds)
        m_didItemFinishedPlayingCalledRecently = false;
}

void PlayerPage::audioManagerDidFinish(const QString& elapsedText, const QString& remainingText) {
    m_elapsedText = elapsedText;
    m_remainingText = QStringLiteral("-") + remainingText;
    // The shown time goes to 0 before the end is handled, whatever the repeat mode then does.
    setCurrentTime(0);
    handleTrackEnd();
}

void PlayerPage::audioManagerDidResume() {
    // The engine's resume is the page's resume too.
    m_lastPlayerAction = QStringLiteral("PLAY");
    Q_EMIT playingChanged(isPlaying());
}

void PlayerPage::setAirPlayDevice(const QString& name) {
    if (m_airPlayDevice == name)
        return;
    m_airPlayDevice = name;
    Q_EMIT airPlayDeviceChanged();
}

void PlayerPage::handleTrackEnd() {
    // A second end report before the guard is cleared is logged and dropped, so one end never
    // advances the queue twice.
    if (m_didItemFinishedPlayingCalledRecently) {
        qCInfo(lcPlayback) << "Notification - itemDidFinishPlaying - Return";
        return;
    }
    qCInfo(lcPlayback) << "Notification - itemDidFinishPlaying";
    m_didItemFinishedPlayingCalledRecently = true;

    // The engine reports the end from inside its timer pass and tidies up after it; the next
    // track starts once that pass is over.
    QMetaObject::invokeMethod(this, &PlayerPage::continueAfterTrackEnd, Qt::QueuedConnection);
}

void PlayerPage::continueAfterTrackEnd() {
    // Repeat one (2) replays the current track with a new pass. Repeat all (1) restarts the pass
    // when next is disabled, then advances. Any other mode advances and, at the end of a pass,
    // pauses at its first track.
    switch (m_repeatMode) {
    case 2:
        playTrack(m_queue.currentTrack, true, true);
        break;
    case 1:
        if (!isNextEnabled()) {
            m_engine.seekTo(0);
            m_queue.restartPass();
        }
        btnNextAction();
        break;
    default:
        if (!isNextEnabled())
            break;
        // Equal values mean the last track of the pass has ended; with both at 1, nothing remains
        // in "Playing Next".
        if (m_queue.upcomingCount != m_queue.firstUpcomingIndex) {
            btnNextAction();
        } else {
            // The last track of the pass ended: the new pass waits at its first track.
            m_loadingPaused = true;
            // m_loadingPaused is set only for this call, so the track it loads becomes
            // start-pending; playerPlayToPause then holds it paused.
            btnNextAction();
            m_loadingPaused = false;
            playerPlayToPause();
            Q_EMIT passFinished();
        }
        break;
    }
}

} // namespace tonewell
