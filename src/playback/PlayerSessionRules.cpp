/*
 * Links the music page to the platform audio session. Interruption and route-change signals from
 * AudioSession become engine pauses, page refreshes or a posted "FORCE_PLAY". Page signals keep
 * the now-playing information and the remote-command buttons current. Two flags carry the
 * interruption state: onInterruption sets m_audioInteruptionEnable and m_interrupted, and
 * applicationDidBecomeActive consumes them, gated by m_active. Only publishNowPlaying(true)
 * registers the remote commands, and followButtons does nothing until that has begun remote
 * events. RadioPlayerPage also uses the free functions at the top to log routes and install
 * posting handlers.
 */
#include "playback/PlayerSessionRules.h"

#include "engine/PlaybackEngine.h"
#include "platform/session/NowPlaying.h"
#include "platform/session/RemoteCommands.h"
#include "playback/PlaybackLog.h"
#include "playback/PlayerPage.h"

namespace tonewell {

namespace {

// The now-playing artwork is scaled to fit inside a square with this many pixels per side.
constexpr int kArtworkSide = 50;

QString orDash(const QString& text) {
    // Missing page metadata is shown as "-" instead of an empty field.
    return text.isEmpty() ? QStringLiteral("-") : text;
}

} // namespace

QString routeChangeReasonLine(RouteChangeReason reason) {
    // A reason outside the listed cases leaves this empty, so the line ends with "- " and nothing
    // after it.
    const char* name = "";
    switch (reason) {
    case RouteChangeReason::unknown:
        name = ".unknown";
        break;
    case RouteChangeReason::newDeviceAvailable:
        name = ".newDeviceAvailable";
        break;
    case RouteChangeReason::oldDeviceUnavailable:
        name = ".oldDeviceUnavailable";
        break;
    case RouteChangeReason::categoryChange:
        name = ".categoryChange";
        break;
    case RouteChangeReason::override:
        name = ".override";
        break;
    case RouteChangeReason::wakeFromSleep:
        name = ".wakeFromSleep";
        break;
    case RouteChangeReason::noSuitableRouteForCategory:
        name = ".noSuitableRouteForCategory";
        break;
    case RouteChangeReason::routeConfigurationChange:
        name = ".routeConfigurationChange";
        break;
    }
    // For example, RouteChangeReason::override yields "AVAudioSession.RouteChangeReason -
    // .override".
    return QStringLiteral("AVAudioSession.RouteChangeReason - ") + QLatin1String(name);
}

void logRouteOutputs(const QList<AudioPort>& outputs) {
    for (const AudioPort& port : outputs)
        qCInfo(lcPlayback).noquote()
            << QStringLiteral("Port type: %1, name: %2").arg(port.portType, port.portName);
}

void postRemoteCommands(RemoteCommands& commands, std::function<void(const QString&)> post,
                        const char* play, const char* pause, const char* next,
                        const char* previous) {
    // Each handler captures its own copy of post and the name, so it stays usable after this
    // function returns. An empty post still reports success.
    const auto posting = [&post](const char* name) {
        return [post, name = QString::fromLatin1(name)](const RemoteCommandEvent&) {
            if (post)
                post(name);
            return RemoteCommandStatus::success;
        };
    };
    // changePlaybackPosition is cleared here but not added back, so a caller that wants seeking
    // must add its handler after this call, as registerRemoteCommands does.
    for (const RemoteCommand command :
         {RemoteCommand::play, RemoteCommand::pause, RemoteCommand::nextTrack,
          RemoteCommand::previousTrack, RemoteCommand::changePlaybackPosition})
        commands.removeAllHandlers(command);
    commands.addHandler(RemoteCommand::play, posting(play));
    commands.addHandler(RemoteCommand::pause, posting(pause));
    commands.addHandler(RemoteCommand::nextTrack, posting(next));
    commands.addHandler(RemoteCommand::previousTrack, posting(previous));
}

PlayerSessionRules::PlayerSessionRules(PlayerPage& page, PlaybackEngine& engine,
                                       AudioSession& session, NowPlaying& nowPlaying,
                                       RemoteCommands& commands, Post post, QObject* parent)
    : QObject(parent)
    , m_page(&page)
    , m_engine(engine)
    , m_session(session)
    , m_nowPlaying(nowPlaying)
    , m_commands(commands)
    , m_post(std::move(post)) {
    connect(&m_session, &AudioSession::interruption, this, &PlayerSessionRules::onInterruption);
    connect(&m_session, &AudioSession::routeChanged, this, &PlayerSessionRules::onRouteChange);
    connect(&page, &PlayerPage::nowPlayingUpdateRequested, this,
            &PlayerSessionRules::publishNowPlaying);
    // Play/pause changes only refresh the information and leave the command handlers as they are.
    connect(&page, &PlayerPage::playingChanged, this, [this] { publishNowPlaying(false); });
    connect(&page, &PlayerPage::buttonsChanged, this, &PlayerSessionRules::followButtons);
    connect(&page, &PlayerPage::currentTrackChanged, this, &PlayerSessionRules::trackChanged);
    // Position updates go straight to NowPlaying without rebuilding the whole information, and
    // only while the page holds a track.
    connect(&page, &PlayerPage::timeChanged, this, [this] {
        if (m_page && m_page->hasTrack())
            m_nowPlaying.positionChanged(m_page->currentTime());
    });
}

void PlayerSessionRules::onInterruption(InterruptionType type) {
    qCInfo(lcPlayback) << "Notification - audioInterrupt";
    // Marks an interruption report as pending; applicationDidBecomeActive clears it once it has
    // posted "FORCE_PLAY".
    m_audioInteruptionEnable = true;
    m_interrupted = type == InterruptionType::began;
    if (m_interrupted) {
        // The sound system holds an interrupted player: the engine pauses itself, its position
        // kept, and the page's own last action stays what the user did.
        m_engine.pausePlayback();
        if (m_page)
            m_page->refreshPlayingState();
    } else if (m_active) {
        applicationDidBecomeActive();
    }
}

void PlayerSessionRules::setApplicationActive(bool active) {
    // Only a false-to-true transition counts, so repeated true calls post nothing more.
    const bool becameActive = active && !m_active;
    m_active = active;
    if (becameActive)
        applicationDidBecomeActive();
}

void PlayerSessionRules::applicationDidBecomeActive() {
    // A call still going on keeps the music paused until it ends.
    if (!m_audioInteruptionEnable || m_interrupted)
        return;
    // The flag is cleared before posting, so each interruption yields at most one "FORCE_PLAY".
    m_audioInteruptionEnable = false;
    if (m_post)
        m_post(QStringLiteral("FORCE_PLAY"));
}

void PlayerSessionRules::applicationWillEnterForeground() {
    // Remote events stop here. publishNowPlaying(true) below begins them again, with fresh
    // handlers, but only when the page has a track.
    m_commands.endReceivingRemoteControlEvents();
    applicationDidBecomeActive();
    // The controls must match what plays when the user looks again.
    publishNowPlaying(true);
}

void PlayerSessionRules::applicationDidEnterBackground() {
    qCInfo(lcPlayback) << "applicationDidBackground - called";
    publishNowPlaying(false);
}

void PlayerSessionRules::playPauseForAudioInterrupt() {
    qCInfo(lcPlayback) << "Notification - playPauseForAudioInterrupt";
    if (!m_page)
        return;
    // An interruption's pause leaves the user's last action untouched, so a song the user had
    // playing resumes and one they paused stays paused.
    if (m_page->lastPlayerAction() == u"PLAY")
        m_page->playerPauseToPlay();
    else
        m_page->playerPlayToPause();
}

void PlayerSessionRules::logOutputs(const QList<AudioPort>& outputs) {
    logRouteOutputs(outputs);
}

void PlayerSessionRules::onRouteChange(const RouteChange& change) {
    qCInfo(lcPlayback) << "Notification - audioHardwareRouteChanged";
    // Route changes without a track or without a reported reason are ignored, and the AirPlay
    // label is then not refreshed either.
    if (!m_page || !m_page->hasTrack() || !change.reason)
        return;
    const RouteChangeReason reason = *change.reason;
    qCInfo(lcPlayback).noquote() << routeChangeReasonLine(reason);
    switch (reason) {
    case RouteChangeReason::newDeviceAvailable: {
        const QList<AudioPort> outputs = m_session.currentOutputs();
        logOutputs(outputs);
        // The pause, stop and resume run once for each output that is not the built-in speaker.
        // With only the speaker, nothing is restarted.
        for (const AudioPort& port : outputs) {
            if (port.portType == AudioPortType::builtInSpeaker)
                continue;
            // The engine lets go of the old device and plays on where sound goes now.
            m_engine.pausePlayback();
            m_engine.stopEngine();
            m_engine.resumePlayback();
        }
        // The engine's state may have changed above, so the page reads it again.
        m_page->refreshPlayingState();
        qCInfo(lcPlayback) << "Audio sources plugged in";
        break;
    }
    case RouteChangeReason::oldDeviceUnavailable: {
        logOutputs(change.previousOutputs);
        // Playback pauses only when a non-speaker output, such as headphones, went away; losing
        // only the speaker changes nothing.
        const bool external = std::any_of(
            change.previousOutputs.cbegin(), change.previousOutputs.cend(),
            [](const AudioPort& port) { return port.portType != AudioPortType::builtInSpeaker; });
        if (external)
            m_page->playerPlayToPause();
        break;
    }
    case RouteChangeReason::categoryChange:
        logOutputs(m_session.currentOutputs());
        break;
    default:
        break;
    }
    // Runs for every reason that gets past the early return, so the label follows the current
    // route.
    refreshAirPlayLabel();
}

void PlayerSessionRules::refreshAirPlayLabel() {
    // The first AirPlay output names the label. With none, the label is set to an empty string.
    for (const AudioPort& port : m_session.currentOutputs()) {
        if (port.portType == AudioPortType::airPlay) {
            qCInfo(lcPlayback).noquote()
                << QStringLiteral("Airplay Device connected with : ") + port.portName;
            m_page->setAirPlayDevice(port.portName);
            return;
        }
    }
    m_page->setAirPlayDevice(QString());
}

// Ids stay stable for each live track: the first track seen gets "1", the next "2", and the first
// again gets "1". The counter only grows, so the id of a track that is gone is never handed out
// again.
QString PlayerSessionRules::trackId(const TrackRef& track) {
    // Forget the tracks that are gone, so the map holds only what the queue holds.
    for (auto it = m_trackIds.begin(); it != m_trackIds.end();)
        it = it->first.expired() ? m_trackIds.erase(it) : std::next(it);
    // owner_less compares weak_ptrs by control block, so a live track keeps its key even while
    // other entries in the map expire.
    auto [it, added] = m_trackIds.try_emplace(track, m_nextTrackId);
    if (added)
        ++m_nextTrackId;
    return QString::number(it->second);
}

void PlayerSessionRules::publishNowPlaying(bool registerCommands) {
    // With no current index or no track, nothing is published and any earlier information stays as
    // it was.
    if (!m_page || m_page->currentIndex() == -1 || !m_page->hasTrack())
        return;
    const TrackRef track = m_page->currentTrack();
    const bool playing = m_page->isPlaying();
    NowPlayingInfo info;
    info.trackId = trackId(track);
    info.title = orDash(m_page->title());
    info.albumTitle = orDash(m_page->album());
    info.artist = orDash(m_page->artist());
    info.playbackDuration = m_page->totalTime();
    info.playbackRate = playing ? 1.0 : 0.0;
    info.elapsedPlaybackTime = m_page->currentTime();
    if (m_coverSource) {
        const QImage cover = m_coverSource(track);
        if (!cover.isNull())
            info.artwork = cover.scaled(kArtworkSide, kArtworkSide, Qt::KeepAspectRatio,
                                        Qt::SmoothTransformation);
    }
    info.isLiveStream = false;
    info.mediaType = 255;
    m_nowPlaying.setNowPlayingInfo(std::move(info));
    m_nowPlaying.setPlaybackState(playing ? NowPlayingPlaybackState::playing
                                          : NowPlayingPlaybackState::paused);
    // Only callers passing true replace the command handlers; the playingChanged and background
    // paths pass false.
    if (registerCommands)
        registerRemoteCommands();
}

void PlayerSessionRules::registerRemoteCommands() {
    // Receiving must begin before followButtons is called, because followButtons returns early
    // otherwise.
    m_commands.beginReceivingRemoteControlEvents();
    m_commands.setEnabled(RemoteCommand::play, true);
    m_commands.setEnabled(RemoteCommand::pause, true);
    m_commands.setEnabled(RemoteCommand::stop, false);
    m_commands.setEnabled(RemoteCommand::changePlaybackPosition, true);
    followButtons();

    // The seek handler is added after this call because postRemoteCommands removes every
    // changePlaybackPosition handler.
    postRemoteCommands(m_commands, m_post, "REMOTE_PLAY", "REMOTE_PAUSE", "REMOTE_NEXT",
                       "REMOTE_PREV");
    m_commands.addHandler(RemoteCommand::changePlaybackPosition,
                          [page = m_page](const RemoteCommandEvent& event) {
                              if (!page)
                                  return RemoteCommandStatus::commandFailed;
                              // A song of the system music player moves there; the page knows.
                              page->seekTo(event.positionTime);
                              return RemoteCommandStatus::success;
                          });
}

void PlayerSessionRules::followButtons() {
    // Until registerRemoteCommands has begun receiving remote events, button changes are not
    // mirrored.
    if (!m_page || !m_commands.isReceivingRemoteControlEvents())
        return;
    m_commands.setEnabled(RemoteCommand::nextTrack, m_page->isNextEnabled());
    m_commands.setEnabled(RemoteCommand::previousTrack, m_page->isPreviousEnabled());
}

void PlayerSessionRules::trackChanged() {
    // The player was closed: nothing is playing any more.
    if (m_page && !m_page->hasTrack())
        m_nowPlaying.setNowPlayingInfo(std::nullopt);
}

} // namespace tonewell
