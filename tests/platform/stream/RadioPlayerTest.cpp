/*
 * Tests RadioPlayerPage together with RadioManager, LibraryStore, a scripted audio session, the
 * now-playing info and the remote commands. The fixture builds them all in one place, and its
 * factory makes each StreamPlayer on the null output wrapped in CountingOutput. Some tests stream
 * from a FakeIcecast server and poll with waitUntil until playback, titles or buffering reach the
 * page. Others use offlineStations, whose players never connect, to check queue order, recent
 * stations, clicks, favourites and remote commands without any audio. Member order in the fixture
 * sets construction order, so each object is built after the members it is given.
 */
#include "platform/audio/output/AudioOutput.h"
#include "platform/net/Reachability.h"
#include "platform/session/NowPlaying.h"
#include "platform/session/RemoteCommands.h"
#include "platform/session/ScriptedAudioSession.h"
#include "platform/stream/FakeIcecast.h"
#include "playback/RadioManager.h"
#include "playback/RadioPlayerPage.h"
#include "store/LibraryStore.h"
#include "support/TestAudio.h"
#include "support/TestWait.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

using test::FakeIcecast;
using test::waitUntil;

// Builds a station whose uuid is "uuid-" plus the name, which the click checks expect. An empty
// url leaves the url field at its default, which is how the "Nowhere" station gets no address.
RadioChannelResponse station(const QString& name, const QString& url) {
    RadioChannelResponse s;
    s.name = name;
    s.stationuuid = QStringLiteral("uuid-") + name;
    if (!url.isEmpty())
        s.url = url;
    s.country = QStringLiteral("Germany");
    s.bitrate = 128;
    return s;
}

/// The null output, counting how often it is started.
class CountingOutput : public AudioOutput {
public:
    // Keeps a reference to the fixture's counter, so the fixture must outlive every player that
    // opens this output.
    CountingOutput(std::unique_ptr<AudioOutput> inner, std::atomic<int>& starts)
        : m_inner(std::move(inner))
        , m_starts(starts) {}
    std::string name() const override { return m_inner->name(); }
    bool open(std::string* error) override { return m_inner->open(error); }
    AudioFormat format() const override { return m_inner->format(); }
    int maxBlockFrames() const override { return m_inner->maxBlockFrames(); }
    bool start(RenderCallback render, std::string* error) override {
        // Counts before delegating, so a start that the inner output refuses still counts.
        ++m_starts;
        return m_inner->start(std::move(render), error);
    }
    void stop() override { m_inner->stop(); }
    bool isRunning() const override { return m_inner->isRunning(); }

private:
    // Owns the real null output that every call is passed on to.
    std::unique_ptr<AudioOutput> m_inner;
    std::atomic<int>& m_starts;
};

/// The radio page over a real store, a scripted session and streams on the null output.
class RadioPlayerTest : public ::testing::Test {
protected:
    // Each player the manager asks for is counted in playersMade, and its output is counted in
    // outputStarts each time it is started.
    RadioPlayerTest()
        : store(dir.filePath(QStringLiteral("store.sqlite")), nullptr)
        , manager(reachability,
                  [this](const QUrl& url) {
                      StreamPlayerOptions options;
                      // Runs whenever a player opens its output, so reopening after a route change
                      // wraps a fresh null output and bumps the same counter.
                      options.output = [this](std::string* error) -> std::unique_ptr<AudioOutput> {
                          auto inner = createAudioOutput("null", nullptr, error);
                          if (!inner)
                              return nullptr;
                          return std::make_unique<CountingOutput>(std::move(inner), outputStarts);
                      };
                      // A stall is reported after 1 s without data, while the 30 s read timeout
                      // keeps the connection open through the stall tests.
                      options.stallAfter = std::chrono::milliseconds(1000);
                      options.bufferSeconds = 1.0;
                      options.readTimeout = std::chrono::milliseconds(30000);
                      ++playersMade;
                      return std::make_unique<StreamPlayer>(url, options);
                  })
        , page(manager, queue, &store, session, nowPlaying, commands,
               [this](const QString& name) { posted << name; }) {
        // Records each station uuid the page reports as a click.
        page.setClickReport([this](const QString& uuid) { clicks << uuid; });
    }

    // Declared before store because store's constructor takes a path inside this directory.
    QTemporaryDir dir;
    LibraryStore store;
    net::ScriptedReachability reachability;
    ScriptedAudioSession session;
    NowPlaying nowPlaying;
    RemoteCommands commands;
    PlayQueue queue;
    int playersMade = 0;
    std::atomic<int> outputStarts{0};
    // Built after reachability and the counters its factory uses, and destroyed after page, which
    // holds a reference to it.
    RadioManager manager;
    RadioPlayerPage page;
    QStringList posted;
    QStringList clicks;
};

// Skipping while the first station is still buffering must stop its connection and leave only the
// second station's stream open on the server.
TEST_F(RadioPlayerTest, SecondStationWhileTheFirstBuffersLeavesOnlyTheSecond) {
    FakeIcecast server;
    QSignalSpy buffering(&page, &RadioPlayerPage::bufferingChanged);
    page.playList({station(QStringLiteral("Silent"), server.url(QStringLiteral("/hold.mp3"))),
                   station(QStringLiteral("Live"), server.url(QStringLiteral("/stream.mp3")))},
                  0);
    // Waits until the first station is buffering with its single connection open, so Next really
    // interrupts a buffering player.
    ASSERT_TRUE(waitUntil([&] { return page.isBuffering(); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return server.activeStreams().size() == 1; }, 20000));
    page.btnNextAction();
    EXPECT_EQ(page.name(), u"Live");
    ASSERT_TRUE(waitUntil([&] { return manager.player()->hasStartedAudio(); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return !page.isBuffering(); }, 20000));
    EXPECT_TRUE(waitUntil(
        [&] { return server.activeStreams() == QStringList{QStringLiteral("/stream.mp3")}; },
        20000));
    // One player per station: the skip did not make any extra player.
    EXPECT_EQ(playersMade, 2);
    EXPECT_TRUE(page.isPlaying());
}

// Stations with no address, or with a non-stream file URL, are skipped quietly: the old player
// goes, no new one is made, and no alert or indicator appears.
TEST_F(RadioPlayerTest, StationWithoutAnAddressPlaysNothingAndSaysNothing) {
    FakeIcecast server;
    QSignalSpy alerts(&page, &RadioPlayerPage::alertRequested);
    QSignalSpy indicators(&page, &RadioPlayerPage::indicatorMessage);
    page.playList({station(QStringLiteral("Live"), server.url(QStringLiteral("/stream.mp3"))),
                   station(QStringLiteral("Nowhere"), QString()),
                   station(QStringLiteral("Local"), QStringLiteral("file:///etc/passwd"))},
                  0);
    ASSERT_TRUE(waitUntil([&] { return server.activeStreams().size() == 1; }, 20000));
    // Each Next stops whatever was playing before, so after the first step the manager holds no
    // player.
    for (const char* name : {"Nowhere", "Local"}) {
        page.btnNextAction();
        EXPECT_EQ(page.name(), QLatin1String(name));
        EXPECT_EQ(manager.player(), nullptr);
        EXPECT_FALSE(page.isPlaying());
        EXPECT_FALSE(page.isBuffering());
    }
    // The first station's connection closes once the player without an address takes its place.
    EXPECT_TRUE(waitUntil([&] { return server.activeStreams().isEmpty(); }, 20000));
    EXPECT_EQ(alerts.size(), 0);
    EXPECT_EQ(indicators.size(), 0);
    // Only the first, valid station ever made a player.
    EXPECT_EQ(playersMade, 1);
}

// Stream titles from the server must reach both the page and the now-playing info, which marks the
// stream as live with no duration. A stall must then show the spinner exactly once.
TEST_F(RadioPlayerTest, TitlesReachThePageAndTheMediaControlsAndStallsShow) {
    FakeIcecast server;
    page.playList({station(QStringLiteral("Live"), server.url(QStringLiteral("/stream.mp3")))}, 0);
    ASSERT_TRUE(waitUntil([&] { return page.streamTitle() == u"First Song"; }, 20000));
    ASSERT_TRUE(nowPlaying.nowPlayingInfo());
    EXPECT_EQ(nowPlaying.nowPlayingInfo()->title, u"First Song");
    EXPECT_EQ(nowPlaying.nowPlayingInfo()->albumTitle, u"Live");
    EXPECT_TRUE(nowPlaying.nowPlayingInfo()->isLiveStream);
    EXPECT_FALSE(nowPlaying.nowPlayingInfo()->playbackDuration);
    // The server decodes the percent-encoded value, so the new title reads "Next One".
    server.control(QStringLiteral("title=Next%20One"));
    ASSERT_TRUE(waitUntil([&] { return page.streamTitle() == u"Next One"; }, 20000));
    EXPECT_EQ(nowPlaying.nowPlayingInfo()->title, u"Next One");

    QStringList shown;
    // Connected only after the titles settle, so the list holds only the changes caused by the
    // stall and its end.
    QObject::connect(&page, &RadioPlayerPage::bufferingChanged, &page, [&] {
        shown << (page.isBuffering() ? QStringLiteral("spinner") : QStringLiteral("-"));
    });
    server.control(QStringLiteral("stall=1"));
    // Allows more time than other waits because the 1 s buffer has to drain before the 1 s stall
    // timer starts.
    ASSERT_TRUE(waitUntil([&] { return page.isStalled(); }, 30000));
    EXPECT_FALSE(page.stalledText().isEmpty());
    server.control(QStringLiteral("stall=0"));
    ASSERT_TRUE(waitUntil([&] { return !page.isBuffering(); }, 20000));
    EXPECT_FALSE(page.isStalled());
    // Exactly one change on and one change off: the stall does not make the spinner flicker.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("spinner"), QStringLiteral("-")}));
}

// Reachability is checked when the list starts, so the alert is already raised on return, yet the
// station still plays.
TEST_F(RadioPlayerTest, UnreachableHostAlertsAndPlaysAnyway) {
    FakeIcecast server;
    reachability.setReachable(false);
    QSignalSpy alerts(&page, &RadioPlayerPage::alertRequested);
    page.playList({station(QStringLiteral("Live"), server.url(QStringLiteral("/stream.mp3")))}, 0);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0][0].toString(), u"No Internet");
    EXPECT_EQ(alerts[0][1].toString(),
              u"Please check your internet connection and try again later.");
    EXPECT_TRUE(waitUntil([&] { return manager.player()->hasStartedAudio(); }, 20000));
}

// The stations below point at a closed port: they start players that never connect, which is
// all the queue, the store and the commands need.
QList<RadioChannelResponse> offlineStations(int count) {
    // Port 9 on the local host is expected to refuse connections, so each S1..Sn player starts but
    // never plays audio.
    QList<RadioChannelResponse> list;
    for (int i = 1; i <= count; ++i)
        list << station(QStringLiteral("S%1").arg(i),
                        QStringLiteral("http://127.0.0.1:9/%1").arg(i));
    return list;
}

// Turns Latin-1 literals into a QStringList to compare with.
QStringList texts(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* item : items)
        out << QString::fromLatin1(item);
    return out;
}

// A station with no name gives an empty string, so list lengths still match.
QStringList names(const QList<RadioChannelResponse>& list) {
    QStringList out;
    for (const RadioChannelResponse& s : list)
        out << s.name.value_or(QString());
    return out;
}

// playList(list, 2) moves S3 to the front, giving S3 S1 S2 S4 S5. Next moves the played station to
// the back, giving S1 S2 S4 S5 S3. Previous returns to S3 at index 0.
TEST_F(RadioPlayerTest, StartMovesTheStationToTheFrontAndTheQueueStepsThroughThePass) {
    page.playList(offlineStations(5), 2);
    EXPECT_EQ(names(manager.radioChannelsArray), texts({"S3", "S1", "S2", "S4", "S5"}));
    EXPECT_EQ(queue.currentIndex, 0);
    EXPECT_EQ(queue.upcomingCount, 5);
    // Nothing has been played before the first station, so Previous is disabled and pressing it
    // leaves S3 in place.
    EXPECT_FALSE(page.isPreviousEnabled());
    page.btnPreviousAction();
    EXPECT_EQ(page.name(), u"S3");

    page.btnNextAction();
    EXPECT_EQ(page.name(), u"S1");
    // S3 has moved to the end of the list and one upcoming station is used up, so 5 becomes 4.
    EXPECT_EQ(names(manager.radioChannelsArray), texts({"S1", "S2", "S4", "S5", "S3"}));
    EXPECT_EQ(queue.upcomingCount, 4);
    EXPECT_TRUE(page.isPreviousEnabled());
    page.btnPreviousAction();
    EXPECT_EQ(page.name(), u"S3");
    EXPECT_EQ(queue.currentIndex, 0);

    // Every start is a recent station (in start order) and a click for the directory.
    QStringList recent;
    for (const RadioChannel& channel : store.fetchRecentChannels())
        recent << channel.name.value_or(QString());
    // Three starts touched two stations, and each station appears once in the recent list.
    EXPECT_EQ(recent, texts({"S1", "S3"}));
    // A click is reported for every start, even when the same station starts again.
    EXPECT_EQ(clicks, texts({"uuid-S3", "uuid-S1", "uuid-S3"}));
}

// Starts at index 1, so S2 is the current station that the heart acts on.
TEST_F(RadioPlayerTest, HeartAddsThenRemovesTheStation) {
    page.playList(offlineStations(2), 1);
    // Made after playList, so it counts only the two messages from the heart.
    QSignalSpy indicators(&page, &RadioPlayerPage::indicatorMessage);
    EXPECT_EQ(page.favouriteImage(), u"favorite-inactive");
    EXPECT_EQ(page.btnFavouriteAction(), u"Added to Favorites.");
    EXPECT_EQ(page.favouriteImage(), u"favorite-active");
    EXPECT_TRUE(store.isFavoriteChannel(QStringLiteral("S2")));
    EXPECT_EQ(page.btnFavouriteAction(), u"Removed from Favorites.");
    EXPECT_EQ(page.favouriteImage(), u"favorite-inactive");
    EXPECT_FALSE(store.isFavoriteChannel(QStringLiteral("S2")));
    EXPECT_EQ(indicators.size(), 2);
}

// Remote commands are posted under radio names. An audio interruption pauses playback and resumes
// it only if it was playing before. A route change that drops an old device pauses playback.
TEST_F(RadioPlayerTest, RemoteCommandsPostTheRadioNamesAndInterruptionsHoldTheStream) {
    page.playList(offlineStations(2), 0);
    for (const RemoteCommand command : {RemoteCommand::play, RemoteCommand::pause,
                                        RemoteCommand::nextTrack, RemoteCommand::previousTrack})
        commands.invoke(command);
    // Previous is off with the page's button: nothing has played before the first station.
    EXPECT_EQ(posted, texts({"REMOTE_PLAY_RADIO", "REMOTE_PAUSE_RADIO", "REMOTE_NEXT_RADIO"}));
    // The remote Previous command follows the page's button, and seeking is never offered for a
    // live stream.
    EXPECT_FALSE(commands.isEnabled(RemoteCommand::previousTrack));
    EXPECT_FALSE(commands.isEnabled(RemoteCommand::changePlaybackPosition));

    session.beginInterruption();
    EXPECT_FALSE(page.isPlaying());
    session.endInterruption();
    EXPECT_TRUE(page.isPlaying());
    // Paused by the user, it stays paused after a call.
    page.playerPlayToPause();
    session.beginInterruption();
    session.endInterruption();
    EXPECT_FALSE(page.isPlaying());
    // Headphones pulled out pause it.
    page.playerPauseToPlay();
    const AudioPort speakers{AudioPortType::builtInSpeaker, QStringLiteral("Speakers"),
                             QStringLiteral("speakers")};
    const AudioPort jack{AudioPortType::headphones, QStringLiteral("Jack"), QStringLiteral("jack")};
    session.setCurrentOutputs({speakers});
    // With no previous ports listed, the route change leaves playback running.
    session.changeRoute(RouteChangeReason::oldDeviceUnavailable, {});
    EXPECT_TRUE(page.isPlaying());
    session.setCurrentOutputs({jack});
    // With the previous route listing the speakers and the headphones now current, the same reason
    // pauses playback.
    session.changeRoute(RouteChangeReason::oldDeviceUnavailable, {speakers});
    EXPECT_FALSE(page.isPlaying());
}

// A newly available headphone port restarts the stream's output, and playback position keeps
// growing afterwards. A newly available speaker port does not restart it.
TEST_F(RadioPlayerTest, PluggedInDeviceReopensTheStreamsOutput) {
    FakeIcecast server;
    page.playList({station(QStringLiteral("Live"), server.url(QStringLiteral("/stream.mp3")))}, 0);
    ASSERT_TRUE(waitUntil([&] { return manager.player()->hasStartedAudio(); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return outputStarts == 1; }, 20000));
    const AudioPort speakers{AudioPortType::builtInSpeaker, QStringLiteral("Speakers"),
                             QStringLiteral("speakers")};
    const AudioPort jack{AudioPortType::headphones, QStringLiteral("Jack"), QStringLiteral("jack")};
    // Clears the current outputs so only the route argument of each change matters.
    session.setCurrentOutputs({});
    session.changeRoute(RouteChangeReason::newDeviceAvailable, {speakers});
    // Still 1: the speakers did not reopen the output.
    EXPECT_EQ(outputStarts, 1);
    session.changeRoute(RouteChangeReason::newDeviceAvailable, {jack});
    EXPECT_EQ(outputStarts, 2);
    EXPECT_TRUE(page.isPlaying());
    // Position in milliseconds. The stream must move more than 200 ms past it after the output was
    // reopened.
    const qint64 played = manager.player()->currentTime() * 1000;
    EXPECT_TRUE(
        waitUntil([&] { return manager.player()->currentTime() * 1000 > played + 200; }, 20000));
}

} // namespace
} // namespace tonewell
