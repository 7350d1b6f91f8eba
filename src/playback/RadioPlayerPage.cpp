/*
 * Presents the current radio station to the user interface and turns its buttons, remote commands
 * and audio-session events into RadioManager calls. startStation is the single path to a new
 * station. It places the station in the queue and starts it. It then publishes the now-playing
 * information, registers remote commands and records the station among the recent channels. The
 * page is also the manager's buffering delegate, and followPlayer attaches stream-title and stall
 * signals whenever a new player appears. m_lastPlayerAction records the user's last play or pause,
 * which interruption endings and "FORCE_PLAY" use to decide whether to resume.
 */
#include "playback/RadioPlayerPage.h"

#include "platform/session/NowPlaying.h"
#include "platform/session/RemoteCommands.h"
#include "playback/PlaybackLog.h"
#include "playback/PlayerSessionRules.h"
#include "store/LibraryStore.h"

namespace tonewell {

namespace {

/// A track id for the media controls: letters, digits and '_' only.
QString stationTrackId(const RadioChannelResponse& station) {
    // The station uuid is preferred, then the name, then "station"; a name "Jazz FM" gives
    // "radio_Jazz_FM".
    QString id = station.stationuuid.value_or(station.name.value_or(QStringLiteral("station")));
    for (QChar& c : id) {
        // Non-ASCII letters and digits are replaced as well, so "Café" becomes "Caf_".
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80))
            c = u'_';
    }
    return QStringLiteral("radio_") + id;
}

} // namespace

RadioPlayerPage::RadioPlayerPage(RadioManager& manager, PlayQueue& queue, LibraryStore* store,
                                 AudioSession& session, NowPlaying& nowPlaying,
                                 RemoteCommands& commands, Post post, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
    , m_queue(queue)
    , m_store(store)
    , m_session(session)
    , m_nowPlaying(nowPlaying)
    , m_commands(commands)
    , m_post(std::move(post)) {
    connect(&m_manager, &RadioManager::alertRequested, this, &RadioPlayerPage::alertRequested);
    connect(&m_manager, &RadioManager::playerChanged, this, &RadioPlayerPage::followPlayer);
    connect(&m_session, &AudioSession::interruption, this, &RadioPlayerPage::onInterruption);
    connect(&m_session, &AudioSession::routeChanged, this, &RadioPlayerPage::onRouteChange);
}

RadioPlayerPage::~RadioPlayerPage() {
    // Clears the delegate while the QObject part still exists: the manager's QPointer to this
    // owner is not yet null during this destructor.
    m_manager.setCustomAudioPlayerDelegate(nullptr, nullptr);
}

QString RadioPlayerPage::name() const {
    return m_station ? m_station->name.value_or(QString()) : QString();
}

QString RadioPlayerPage::subtitle() const {
    return m_station ? m_station->subtitle() : QString();
}

QString RadioPlayerPage::favicon() const {
    if (!m_station || !m_station->favicon)
        return QString();
    // The page loads it over the network: only web addresses.
    const QUrl url(*m_station->favicon);
    // A file or relative address gives an empty string, so the page shows no icon.
    return (url.scheme() == u"http" || url.scheme() == u"https") ? *m_station->favicon : QString();
}

QString RadioPlayerPage::stalledText() const {
    return m_stalled ? QStringLiteral("The station is not sending anything. Trying again…")
                     : QString();
}

void RadioPlayerPage::playList(const QList<RadioChannelResponse>& stations, int index) {
    // An out-of-range index is ignored, and the current station list stays as it was.
    if (index < 0 || index >= stations.size())
        return;
    m_manager.radioChannelsArray = stations;
    // Rotate and resetPass put the chosen station first and begin a new pass over the whole list.
    startStation(stations[index], true, true);
}

void RadioPlayerPage::reset() {
    // A live stream has no position: the slider and times stay hidden.
    m_currentTime = 0;
    m_totalTime = 0;
    setStreamTitle(QString());
    setStalled(false);
    setBuffering(false);
}

void RadioPlayerPage::startStation(const RadioChannelResponse& station, bool rotate,
                                   bool resetPass) {
    // The hook runs before any state is reset, while the previous station is still current.
    if (m_beforeStart)
        m_beforeStart();
    reset();
    // The station is placed before it starts, so queueChanged and the button states below see the
    // new index.
    m_manager.place(m_queue, station, resetPass, rotate);
    m_station = station;
    Q_EMIT stationChanged();
    Q_EMIT queueChanged();
    // Registers this page for buffering reports before the new player exists, so its first report
    // reaches the page.
    m_manager.setCustomAudioPlayerDelegate(this, this);
    const bool started = m_manager.startStation(station);
    // An unplayable station leaves the last action as it was and reports no click. Its name is
    // still published and it is still recorded as recent.
    if (started) {
        setPlayingAction(true);
        if (m_clickReport && station.stationuuid && !station.stationuuid->isEmpty())
            m_clickReport(*station.stationuuid);
    }
    publishNowPlaying(true);
    refreshFavourite();
    Q_EMIT playingChanged();
    Q_EMIT buttonsChanged();
    if (m_store) {
        // The order comes from m_recentCount when that is set, otherwise from the number of recent
        // channels already stored.
        const int order =
            m_recentCount ? m_recentCount() : int(m_store->fetchRecentChannels().size());
        m_store->addRecentChannel(station.toChannel(), order);
    }
}

void RadioPlayerPage::followPlayer() {
    StreamPlayer* player = m_manager.player();
    // After stop() there is no player, so nothing is connected.
    if (!player)
        return;
    // Connections end with the player, so a replaced station says nothing more.
    connect(player, &StreamPlayer::streamTitleChanged, this, [this](const QString& title) {
        // Each new stream title refreshes the now-playing information without touching the
        // remote-command handlers.
        setStreamTitle(title);
        publishNowPlaying(false);
    });
    connect(player, &StreamPlayer::stalledChanged, this, &RadioPlayerPage::setStalled);
}

void RadioPlayerPage::customAudioPlayerDelegate_BufferingDidStart() {
    setBuffering(true);
}

void RadioPlayerPage::customAudioPlayerDelegate_BufferingDidEnd() {
    setBuffering(false);
}

void RadioPlayerPage::setBuffering(bool buffering) {
    // Each setter emits only on an actual change, so reset() on an already clear page emits
    // nothing.
    if (buffering == m_buffering)
        return;
    m_buffering = buffering;
    Q_EMIT bufferingChanged();
}

void RadioPlayerPage::setStreamTitle(const QString& title) {
    if (title == m_streamTitle)
        return;
    m_streamTitle = title;
    Q_EMIT streamTitleChanged();
}

void RadioPlayerPage::setStalled(bool stalled) {
    if (stalled == m_stalled)
        return;
    m_stalled = stalled;
    Q_EMIT stalledChanged();
}

void RadioPlayerPage::setPlayingAction(bool play) {
    m_lastPlayerAction = play ? QStringLiteral("PLAY") : QStringLiteral("PAUSE");
}

void RadioPlayerPage::btnPlayPauseAction() {
    if (isPlaying())
        playerPlayToPause();
    else
        playerPauseToPlay();
}

void RadioPlayerPage::playerPauseToPlay() {
    // Without a player the button does nothing and the last action keeps its value.
    if (!m_manager.player())
        return;
    m_manager.play();
    setPlayingAction(true);
    Q_EMIT playingChanged();
    publishNowPlaying(false);
}

void RadioPlayerPage::playerPlayToPause() {
    if (!m_manager.player())
        return;
    m_manager.pause();
    setPlayingAction(false);
    Q_EMIT playingChanged();
    publishNowPlaying(false);
}

void RadioPlayerPage::btnNextAction() {
    // With an empty list nothing happens. Next runs without shuffle and with an empty random
    // source.
    if (m_manager.radioChannelsArray.isEmpty())
        return;
    if (const auto step = m_manager.next(m_queue, false, {}))
        startStation(step->station, true, step->resetPass);
}

void RadioPlayerPage::btnPreviousAction() {
    // Going back always rotates the station to the front and never starts a new pass.
    if (const auto step = m_manager.previous(m_queue))
        startStation(step->station, true, false);
}

QString RadioPlayerPage::toggleFavourite(LibraryStore& store, const RadioChannelResponse& station) {
    const QString stationName = station.name.value_or(QString());
    // A station without a name is looked up and added under an empty name.
    if (!store.isFavoriteChannel(stationName)) {
        store.addFavoriteChannel(station.toChannel());
        return QStringLiteral("Added to Favorites.");
    }
    if (station.name)
        store.removeFavoriteChannel(stationName);
    return QStringLiteral("Removed from Favorites.");
}

QString RadioPlayerPage::btnFavouriteAction() {
    // A station at a valid queue index and a store are both needed; otherwise nothing changes and
    // the empty string is returned.
    if (!m_station || m_queue.currentIndex < 0 || !m_store)
        return QString();
    const QString text = toggleFavourite(*m_store, *m_station);
    // The button flips whatever the store did with an unnamed station.
    m_favourite = !m_favourite;
    Q_EMIT favouriteChanged();
    Q_EMIT queueChanged();
    Q_EMIT indicatorMessage(text);
    return text;
}

void RadioPlayerPage::refreshFavourite() {
    const bool favourite =
        m_store && m_station && m_store->isFavoriteChannel(m_station->name.value_or(QString()));
    if (favourite == m_favourite)
        return;
    m_favourite = favourite;
    Q_EMIT favouriteChanged();
}

void RadioPlayerPage::playPauseForAudioInterrupt() {
    qCInfo(lcPlayback) << "Notification - playPauseForAudioInterrupt";
    // The same rule as the music page: resume only when the user's last action was play.
    if (m_lastPlayerAction == u"PLAY")
        playerPauseToPlay();
    else
        playerPlayToPause();
}

void RadioPlayerPage::onInterruption(InterruptionType type) {
    if (!m_manager.player())
        return;
    if (type == InterruptionType::began) {
        qCInfo(lcPlayback) << "Interruption began";
        // Pauses without setting the last action, so the ending below can tell whether the user
        // had the stream playing.
        m_manager.pause();
        Q_EMIT playingChanged();
        publishNowPlaying(false);
        return;
    }
    // The sound server lets a held stream go on; it resumes only when the user had it playing.
    if (m_lastPlayerAction == u"PLAY") {
        qCInfo(lcPlayback) << "Interruption Ended - playback should resume";
        m_manager.play();
        Q_EMIT playingChanged();
        publishNowPlaying(false);
    } else {
        qCInfo(lcPlayback) << "Interruption Ended - playback should NOT resume";
    }
}

void RadioPlayerPage::onRouteChange(const RouteChange& change) {
    // Route changes while no station has a player are ignored.
    if (!m_manager.player() || !change.reason)
        return;
    qCInfo(lcPlayback) << "Notification - audioHardwareRouteChanged";
    qCInfo(lcPlayback).noquote() << routeChangeReasonLine(*change.reason);
    switch (*change.reason) {
    case RouteChangeReason::newDeviceAvailable: {
        const QList<AudioPort> outputs = m_session.currentOutputs();
        logRouteOutputs(outputs);
        // As the music player does: the stream plays on where sound goes now.
        if (std::any_of(outputs.cbegin(), outputs.cend(), [](const AudioPort& port) {
                return port.portType != AudioPortType::builtInSpeaker;
            }))
            m_manager.player()->restartOutput();
        qCInfo(lcPlayback) << "Audio sources plugged in";
        break;
    }
    case RouteChangeReason::oldDeviceUnavailable: {
        logRouteOutputs(change.previousOutputs);
        const bool external = std::any_of(
            change.previousOutputs.cbegin(), change.previousOutputs.cend(),
            [](const AudioPort& port) { return port.portType != AudioPortType::builtInSpeaker; });
        // playerPlayToPause records PAUSE, so a later interruption ending will not resume the
        // stream.
        if (external)
            playerPlayToPause();
        break;
    }
    case RouteChangeReason::categoryChange:
        logRouteOutputs(m_session.currentOutputs());
        break;
    default:
        break;
    }
}

void RadioPlayerPage::publishNowPlaying(bool registerCommands) {
    if (!m_station)
        return;
    NowPlayingInfo info;
    info.trackId = stationTrackId(*m_station);
    // The stream's own title names the song; the station stands as the album.
    info.title = m_streamTitle.isEmpty() ? name() : m_streamTitle;
    info.albumTitle = name();
    info.playbackRate = isPlaying() ? 1.0 : 0.0;
    // The information is marked live and carries no duration or elapsed time, which matches the
    // hidden slider.
    info.isLiveStream = true;
    info.mediaType = 255;
    m_nowPlaying.setNowPlayingInfo(std::move(info));
    m_nowPlaying.setPlaybackState(isPlaying() ? NowPlayingPlaybackState::playing
                                              : NowPlayingPlaybackState::paused);
    if (!registerCommands)
        return;
    m_commands.beginReceivingRemoteControlEvents();
    m_commands.setEnabled(RemoteCommand::play, true);
    m_commands.setEnabled(RemoteCommand::pause, true);
    m_commands.setEnabled(RemoteCommand::stop, false);
    // Seeking is disabled, and postRemoteCommands below removes any seek handler, so no position
    // command reaches the stream.
    m_commands.setEnabled(RemoteCommand::changePlaybackPosition, false);
    // Next and previous follow the page's own enabled states at the moment of registering.
    m_commands.setEnabled(RemoteCommand::nextTrack, isNextEnabled());
    m_commands.setEnabled(RemoteCommand::previousTrack, isPreviousEnabled());
    postRemoteCommands(m_commands, m_post, "REMOTE_PLAY_RADIO", "REMOTE_PAUSE_RADIO",
                       "REMOTE_NEXT_RADIO", "REMOTE_PREV_RADIO");
}

} // namespace tonewell
