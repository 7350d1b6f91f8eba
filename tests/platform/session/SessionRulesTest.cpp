/*
 * Checks how PlayerSessionRules reacts to route changes, interruptions and page changes. It drives
 * the scripted session and compares the lines logged under tonewell.playback, the engine's
 * counters, NowPlaying and the state of RemoteCommands. Free tests cover ScriptedAudioSession's
 * configure and restore failures, compareRoutes and portTypeFor on hand-built PulseAudio
 * snapshots, and MprisService::busText. The sink and snap helpers keep those snapshot tables
 * short.
 */
#include "platform/session/MprisService.h"
#include "platform/session/PulseRoutes.h"
#include "session/SessionFixture.h"
#include "support/LogCapture.h"

#include <pulse/def.h>

namespace tonewell {
namespace {

using test::LogCapture;
using test::SessionFixture;

const QString kCategory = QStringLiteral("tonewell.playback");

QString q(const char* text) {
    return QString::fromUtf8(text);
}
// Each port is given as type, name and uid. kAirPlay's name is what the page reports as its
// AirPlay device.
const AudioPort kSpeaker{AudioPortType::builtInSpeaker, QStringLiteral("Speakers"),
                         QStringLiteral("alsa_output.speaker")};
const AudioPort kHeadphones{AudioPortType::headphones, QStringLiteral("Headphones"),
                            QStringLiteral("alsa_output.headphones")};
const AudioPort kAirPlay{AudioPortType::airPlay, QStringLiteral("Living Room"),
                         QStringLiteral("raop_output.living")};

class SessionRulesTest : public SessionFixture {};

TEST_F(SessionRulesTest, EachRouteChangeReasonLogsItsLinesAndActs) {
    // One row per route change: the optional reason, the outputs before and after, the exact lines
    // logged, and the expected effects.
    struct Case {
        std::optional<RouteChangeReason> reason;
        QList<AudioPort> before;
        QList<AudioPort> after;
        QStringList lines;
        bool paused;  // the page paused (old device gone)
        int restarts; // the engine let go of its output and resumed
    };
    const QString heard = QStringLiteral("Notification - audioHardwareRouteChanged");
    const QString prefix = QStringLiteral("AVAudioSession.RouteChangeReason - ");
    const QString headphones = QStringLiteral("Port type: Headphones, name: Headphones");
    const QString speaker = QStringLiteral("Port type: Speaker, name: Speakers");
    // The port line names the new route for newDeviceAvailable and categoryChange, but the old
    // route for oldDeviceUnavailable. The engine restarts only when a new device arrives that is
    // not the built-in speaker. Playback pauses only when the headphones go away; losing the
    // speaker keeps playing.
    const QList<Case> cases = {
        // A notification without a reason is heard and nothing more.
        {std::nullopt, {kSpeaker}, {kHeadphones}, {heard}, false, 0},
        {RouteChangeReason::unknown,
         {kSpeaker},
         {kSpeaker},
         {heard, prefix + q(".unknown")},
         false,
         0},
        {RouteChangeReason::newDeviceAvailable,
         {kSpeaker},
         {kHeadphones},
         {heard, prefix + q(".newDeviceAvailable"), headphones, q("Audio sources plugged in")},
         false,
         1},
        // Back on the built-in speaker nothing restarts, but the lines are the same.
        {RouteChangeReason::newDeviceAvailable,
         {kHeadphones},
         {kSpeaker},
         {heard, prefix + q(".newDeviceAvailable"), speaker, q("Audio sources plugged in")},
         false,
         0},
        {RouteChangeReason::oldDeviceUnavailable,
         {kHeadphones},
         {kSpeaker},
         {heard, prefix + q(".oldDeviceUnavailable"), headphones},
         true,
         0},
        {RouteChangeReason::oldDeviceUnavailable,
         {kSpeaker},
         {kHeadphones},
         {heard, prefix + q(".oldDeviceUnavailable"), speaker},
         false,
         0},
        {RouteChangeReason::categoryChange,
         {kSpeaker},
         {kHeadphones},
         {heard, prefix + q(".categoryChange"), headphones},
         false,
         0},
        {RouteChangeReason::override,
         {kSpeaker},
         {kSpeaker},
         {heard, prefix + q(".override")},
         false,
         0},
        {RouteChangeReason::wakeFromSleep,
         {kSpeaker},
         {kSpeaker},
         {heard, prefix + q(".wakeFromSleep")},
         false,
         0},
        {RouteChangeReason::noSuitableRouteForCategory,
         {kSpeaker},
         {kSpeaker},
         {heard, prefix + q(".noSuitableRouteForCategory")},
         false,
         0},
        {RouteChangeReason::routeConfigurationChange,
         {kSpeaker},
         {kSpeaker},
         {heard, prefix + q(".routeConfigurationChange")},
         false,
         0},
        {RouteChangeReason::newDeviceAvailable,
         {kSpeaker},
         {kAirPlay},
         {heard, prefix + q(".newDeviceAvailable"), q("Port type: AirPlay, name: Living Room"),
          q("Audio sources plugged in"), q("Airplay Device connected with : Living Room")},
         false,
         1},
    };
    // One track is started once and stays loaded through every case.
    start({track(QStringLiteral("a"))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.join(u" | ").toStdString());
        // Each case starts from playing with the stop count at zero, so a pause or restart from
        // the previous case does not carry over.
        page->playerPauseToPlay();
        engine.stops = 0;
        // The route before the change is set directly. changeRoute then reports the reason and the
        // route after it.
        session.setCurrentOutputs(c.before);
        // A new capture per case means only this change's lines are compared.
        LogCapture log;
        session.changeRoute(c.reason, c.after);
        EXPECT_EQ(log.messages(kCategory), c.lines);
        EXPECT_EQ(engine.stops, c.restarts);
        EXPECT_EQ(page->isPlaying(), !c.paused);
        EXPECT_EQ(page->lastPlayerAction(), q(c.paused ? "PAUSE" : "PLAY"));
        // The AirPlay device name is set only when a reason is given and the new route holds
        // kAirPlay, which is the last case. Every other case expects it to be empty.
        const bool airPlay = c.reason && c.after.contains(kAirPlay);
        EXPECT_EQ(page->airPlayDevice(), airPlay ? QStringLiteral("Living Room") : QString());
    }
}

// With no track started, the rules log that they heard the notification and skip every
// reason-specific line and action.
TEST_F(SessionRulesTest, ARouteChangeWithoutATrackIsOnlyHeard) {
    session.setCurrentOutputs({kHeadphones});
    LogCapture log;
    session.changeRoute(RouteChangeReason::oldDeviceUnavailable, {kSpeaker});
    EXPECT_EQ(log.messages(kCategory),
              QStringList{QStringLiteral("Notification - audioHardwareRouteChanged")});
}

// Unlike the table above, which always starts playing, this starts paused. The new device still
// restarts the engine once and resumes the song.
TEST_F(SessionRulesTest, NewDeviceResumesAPausedSongOnTheNewRoute) {
    start({track(QStringLiteral("a"))});
    page->playerPlayToPause();
    session.setCurrentOutputs({kSpeaker});
    session.changeRoute(RouteChangeReason::newDeviceAvailable, {kHeadphones});
    EXPECT_EQ(engine.stops, 1);
    EXPECT_TRUE(page->isPlaying());
}

// A call pauses the engine by itself; when it ends, an active app resumes only what the user had
// playing, and an app in the background waits until it is active again.
TEST_F(SessionRulesTest, AfterAnInterruptionPlaybackResumesOnlyIfTheLastActionWasPlay) {
    // lastAction is the user's last action before the call. active says whether the app is in the
    // foreground. The two results are checked at the end of the call and after the app becomes
    // active.
    struct Case {
        const char* lastAction;
        bool active;
        bool playingAfterEnd;
        bool playingOnceActive;
    };
    // Only PLAY ever resumes: at once if the app is active, otherwise on the next activation.
    // PAUSE stays paused either way.
    for (const Case& c : {Case{"PLAY", true, true, true}, Case{"PAUSE", true, false, false},
                          Case{"PLAY", false, false, true}, Case{"PAUSE", false, false, false}}) {
        SCOPED_TRACE(std::string(c.lastAction) + (c.active ? " active" : " inactive"));
        // A fresh page and fresh rules per case. posted is cleared because the list persists
        // across SetUp.
        SetUp();
        posted.clear();
        start({track(QStringLiteral("a"))});
        if (QLatin1String(c.lastAction) == u"PLAY")
            page->playerPauseToPlay();
        else
            page->playerPlayToPause();
        rules->setApplicationActive(c.active);

        LogCapture log;
        // The interruption stops the engine and raises the rules' interruption flag without
        // changing the page's last action.
        session.beginInterruption();
        EXPECT_FALSE(engine.isPlaying()) << "the engine plays on through a call";
        EXPECT_TRUE(rules->audioInteruptionEnable());
        EXPECT_EQ(page->lastPlayerAction(), QLatin1String(c.lastAction));
        // Attention during the call changes nothing yet.
        rules->setApplicationActive(true);
        rules->setApplicationActive(c.active);
        EXPECT_TRUE(posted.isEmpty());

        session.endInterruption();
        EXPECT_EQ(page->isPlaying(), c.playingAfterEnd);
        rules->setApplicationActive(true);
        EXPECT_EQ(page->isPlaying(), c.playingOnceActive);
        // Exactly one FORCE_PLAY is posted per case, whether playback resumed at the end of the
        // call, on activation, or not at all. After it the flag is cleared.
        EXPECT_EQ(posted, QStringList{QStringLiteral("FORCE_PLAY")});
        EXPECT_FALSE(rules->audioInteruptionEnable());
        // One audioInterrupt line each for the begin and the end, then the line written when
        // FORCE_PLAY is handled.
        EXPECT_EQ(log.messages(kCategory),
                  (QStringList{QStringLiteral("Notification - audioInterrupt"),
                               QStringLiteral("Notification - audioInterrupt"),
                               QStringLiteral("Notification - playPauseForAudioInterrupt")}));
    }
}

TEST_F(SessionRulesTest, NowPlayingShowsADashForWhatATrackLacks) {
    // The first track has an empty title and no artist or album, so all three fields show "-". The
    // duration comes from the engine.
    start({track(QString()),
           track(QStringLiteral("Song"), QStringLiteral("Artist"), QStringLiteral("Album"))});
    ASSERT_TRUE(nowPlaying.nowPlayingInfo());
    EXPECT_EQ(nowPlaying.nowPlayingInfo()->title, QStringLiteral("-"));
    EXPECT_EQ(nowPlaying.nowPlayingInfo()->artist, QStringLiteral("-"));
    EXPECT_EQ(nowPlaying.nowPlayingInfo()->albumTitle, QStringLiteral("-"));
    EXPECT_EQ(nowPlaying.nowPlayingInfo()->playbackDuration, engine.duration);
    EXPECT_EQ(nowPlaying.playbackState(), NowPlayingPlaybackState::playing);
    // Kept so that changes of track can be compared by id.
    const QString firstId = nowPlaying.nowPlayingInfo()->trackId;

    page->btnNextAction();
    EXPECT_EQ(nowPlaying.nowPlayingInfo()->title, QStringLiteral("Song"));
    EXPECT_EQ(nowPlaying.nowPlayingInfo()->artist, QStringLiteral("Artist"));
    EXPECT_EQ(nowPlaying.nowPlayingInfo()->albumTitle, QStringLiteral("Album"));
    EXPECT_NE(nowPlaying.nowPlayingInfo()->trackId, firstId);
    page->playerPlayToPause();
    EXPECT_EQ(nowPlaying.playbackState(), NowPlayingPlaybackState::paused);
    // Pausing both switches the state to paused and sets the rate to zero.
    EXPECT_EQ(nowPlaying.nowPlayingInfo()->playbackRate, 0.0);
    // The same track keeps its id.
    page->btnPreviousAction();
    EXPECT_EQ(nowPlaying.nowPlayingInfo()->trackId, firstId);

    // Closing the player removes the now-playing info entirely.
    page->closePlayer();
    EXPECT_FALSE(nowPlaying.nowPlayingInfo());
}

TEST_F(SessionRulesTest, RemoteCommandsFollowThePageAndReplaceTheirHandlers) {
    // The first of three tracks is playing, so next is enabled and previous is not; stop stays
    // disabled throughout.
    start({track(QStringLiteral("a")), track(QStringLiteral("b")), track(QStringLiteral("c"))});
    EXPECT_TRUE(commands.isEnabled(RemoteCommand::play));
    EXPECT_TRUE(commands.isEnabled(RemoteCommand::pause));
    EXPECT_FALSE(commands.isEnabled(RemoteCommand::stop));
    EXPECT_TRUE(commands.isEnabled(RemoteCommand::nextTrack));
    EXPECT_FALSE(commands.isEnabled(RemoteCommand::previousTrack)) << "nothing to go back to yet";

    // Every start registers again; one handler each remains.
    EXPECT_EQ(commands.invoke(RemoteCommand::nextTrack), RemoteCommandStatus::success);
    // Each invoke posts REMOTE_NEXT, which moves a to b and then b to c. A handler count of one
    // shows that registering again on every start replaces the old handler.
    EXPECT_EQ(commands.invoke(RemoteCommand::nextTrack), RemoteCommandStatus::success);
    EXPECT_EQ(commands.handlerCount(RemoteCommand::nextTrack), 1u);
    EXPECT_EQ(posted, (QStringList{QStringLiteral("REMOTE_NEXT"), QStringLiteral("REMOTE_NEXT")}));
    EXPECT_EQ(page->title(), QStringLiteral("c"));
    EXPECT_TRUE(commands.isEnabled(RemoteCommand::previousTrack));

    EXPECT_EQ(commands.invoke(RemoteCommand::previousTrack), RemoteCommandStatus::success);
    EXPECT_EQ(page->title(), QStringLiteral("b"));
    EXPECT_EQ(commands.invoke(RemoteCommand::pause), RemoteCommandStatus::success);
    EXPECT_FALSE(page->isPlaying());
    // Stop is not enabled, so invoking it fails.
    EXPECT_EQ(commands.invoke(RemoteCommand::stop), RemoteCommandStatus::commandFailed);

    RemoteCommandEvent seek;
    // positionTime is in seconds; the engine then sits at 30 * kRate frames.
    seek.positionTime = 30;
    EXPECT_EQ(commands.invoke(RemoteCommand::changePlaybackPosition, seek),
              RemoteCommandStatus::success);
    EXPECT_EQ(engine.currentPosition(), 30 * test::FakeEngine::kRate);
    // Without the page the position cannot move.
    page.reset();
    EXPECT_EQ(commands.invoke(RemoteCommand::changePlaybackPosition, seek),
              RemoteCommandStatus::commandFailed);
}

TEST(AudioSessionTest, ConfigurationAndRestoreFailuresAreLoggedAndIgnored) {
    ScriptedAudioSession session;
    // The system's own configuration is "ambient". configureAudioSession replaces it with a
    // default-built configuration, whose options the test expects to be 69.
    AudioSessionConfiguration system;
    system.category = QStringLiteral("ambient");
    session.setSystemConfiguration(system);
    LogCapture log;
    session.configureAudioSession();
    EXPECT_EQ(session.configuration(), AudioSessionConfiguration{});
    EXPECT_EQ(session.configuration().options, 69);

    // While failWith holds a message, configure and restore each log one line ending in that
    // message.
    session.failWith(QStringLiteral("the server refused"));
    session.configureAudioSession();
    session.restoreAudioSession();
    EXPECT_EQ(
        log.messages(QStringLiteral("tonewell.session")),
        (QStringList{
            QStringLiteral("Couldn't setup audio session category to Playback the server refused"),
            QStringLiteral("AVAudioSession Restoring failed: the server refused")}));
    // An empty message clears the failure, and restore then brings back the system's "ambient"
    // category.
    session.failWith(QString());
    session.restoreAudioSession();
    EXPECT_EQ(session.configuration().category, QStringLiteral("ambient"));
}

// The ports map each port name to its availability, and active names the sink's active port. The
// description and the ALSA-card driver are fixed.
PulseSink sink(const QString& name, QHash<QString, int> ports = {}, QString active = {}) {
    PulseSink s;
    s.name = name;
    s.description = name + QStringLiteral(" device");
    s.driver = QStringLiteral("module-alsa-card.c");
    s.portAvailability = std::move(ports);
    s.activePort = std::move(active);
    return s;
}

// A null ours leaves ourSink empty, which the cases use for "nothing of ours is playing".
PulseSnapshot snap(const char* defaultSink, QList<PulseSink> sinks, const char* ours) {
    PulseSnapshot snapshot{q(defaultSink), std::move(sinks), std::nullopt};
    if (ours)
        snapshot.ourSink = q(ours);
    return snapshot;
}

TEST(PulseRoutesTest, ServerChangesBecomeRouteChanges) {
    const PulseSink a = sink(QStringLiteral("a"));
    const PulseSink b = sink(QStringLiteral("b"));
    // The same sink "a" twice, differing only in whether its active port "jack" is available.
    const PulseSink jackIn =
        sink(QStringLiteral("a"), {{q("jack"), PA_PORT_AVAILABLE_YES}}, QStringLiteral("jack"));
    const PulseSink jackOut =
        sink(QStringLiteral("a"), {{q("jack"), PA_PORT_AVAILABLE_NO}}, QStringLiteral("jack"));
    struct Case {
        const char* what;
        PulseSnapshot before;
        PulseSnapshot after;
        std::optional<RouteChangeReason> reason;
    };
    // Any case that produces a change must list the outputs computed from the before snapshot as
    // its previous outputs. "Our stream stopped" produces no change.
    const QList<Case> cases = {
        {"nothing changed", snap("a", {a, b}, "a"), snap("a", {a, b}, "a"), std::nullopt},
        {"our sink went", snap("a", {a, b}, "a"), snap("b", {b}, "b"),
         RouteChangeReason::oldDeviceUnavailable},
        {"the default sink went while nothing played", snap("a", {a, b}, nullptr),
         snap("b", {b}, nullptr), RouteChangeReason::oldDeviceUnavailable},
        {"our port was unplugged", snap("a", {jackIn}, "a"), snap("a", {jackOut}, "a"),
         RouteChangeReason::oldDeviceUnavailable},
        {"a port was plugged in", snap("a", {jackOut}, "a"), snap("a", {jackIn}, "a"),
         RouteChangeReason::newDeviceAvailable},
        {"a new sink", snap("a", {a}, "a"), snap("a", {a, b}, "a"),
         RouteChangeReason::newDeviceAvailable},
        {"a new default sink", snap("a", {a, b}, "a"), snap("b", {a, b}, "b"),
         RouteChangeReason::newDeviceAvailable},
        {"our stream was moved", snap("a", {a, b}, "a"), snap("a", {a, b}, "b"),
         RouteChangeReason::override},
        {"our stream stopped", snap("a", {a, b}, "b"), snap("a", {a, b}, nullptr), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<RouteChange> change = compareRoutes(c.before, c.after);
        ASSERT_EQ(change.has_value(), c.reason.has_value());
        if (change) {
            EXPECT_EQ(change->reason, c.reason);
            EXPECT_EQ(change->previousOutputs, routeOutputs(c.before));
        }
    }
}

TEST(PulseRoutesTest, SinksAreNamedByTheirKindOfPort) {
    struct Case {
        PulseSink sink;
        QString type;
    };
    PulseSink raop = sink(QStringLiteral("raop_output.living.local"));
    raop.driver = QStringLiteral("module-raop-sink.c");
    PulseSink bluetooth = sink(QStringLiteral("bluez_sink.00_11"));
    bluetooth.bus = QStringLiteral("bluetooth");
    PulseSink phones = sink(QStringLiteral("analog"));
    phones.activePortType = PA_DEVICE_PORT_TYPE_HEADPHONES;
    PulseSink laptop = sink(QStringLiteral("analog"));
    laptop.activePortType = PA_DEVICE_PORT_TYPE_SPEAKER;
    PulseSink null = sink(QStringLiteral("tonewell_test"));
    null.driver = QStringLiteral("module-null-sink.c");
    null.deviceClass = QStringLiteral("abstract");
    PulseSink usb = sink(QStringLiteral("usb"));
    usb.bus = QStringLiteral("usb");
    // A RAOP driver means AirPlay and a bluetooth bus means A2DP. Next, the active port type picks
    // headphones or speaker, a null-sink driver with class "abstract" means a virtual port, and a
    // usb bus means USB audio. Anything else is line out.
    for (const Case& c :
         {Case{raop, AudioPortType::airPlay}, Case{bluetooth, AudioPortType::bluetoothA2DP},
          Case{phones, AudioPortType::headphones}, Case{laptop, AudioPortType::builtInSpeaker},
          Case{null, AudioPortType::virtualPort}, Case{usb, AudioPortType::usbAudio},
          Case{sink(QStringLiteral("other")), AudioPortType::lineOut}}) {
        EXPECT_EQ(portTypeFor(c.sink), c.type) << c.sink.name.toStdString();
    }
}

TEST(MprisTextTest, WhatTheBusCannotCarryIsReplaced) {
    // A lone high surrogate becomes U+FFFD.
    const QString loneHigh(QChar(0xD800));
    const QString pair = QString::fromUcs4(U"\U0001F3B5");
    EXPECT_EQ(MprisService::busText(QStringLiteral("a") + loneHigh + QStringLiteral("b")),
              QStringLiteral("a\uFFFDb"));
    // Valid surrogate pairs pass through. The lone low surrogate and the NUL together leave a
    // single U+FFFD between the pairs.
    EXPECT_EQ(MprisService::busText(pair + QChar(0xDC00) + QChar(QChar::Null) + pair),
              pair + QStringLiteral("\uFFFD") + pair);
}

} // namespace
} // namespace tonewell
