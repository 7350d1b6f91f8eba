/*
 * Tests StreamPlayer against a local FakeIcecast server. The tests check decoded audio written to
 * a WAV file, stream-title changes and which addresses play or are refused, including playlists,
 * HLS, redirects and other schemes. They also cover stall and buffering reports, reconnecting
 * after a dropped connection, seeking in a finite file, pausing, and TLS checks against given and
 * extra certificate authorities. BufferingLog turns the two buffering signals into an ordered list
 * of events. nullOutput gives options that render to the null output.
 */
#include "platform/stream/StreamPlayer.h"

#include "platform/audio/output/AudioOutput.h"
#include "platform/audio/output/WavFileOutput.h"
#include "platform/stream/FakeIcecast.h"
#include "support/TestAudio.h"
#include "support/TestWait.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

using test::FakeIcecast;
using test::waitUntil;

/// Which buffering reports a player sent, in order: "start" for the buffer running empty,
/// "end" for enough to keep up.
class BufferingLog : public QObject {
public:
    // Logs only the true edges of each signal. A "start" followed by an "end" is one buffering
    // episode, and the false values are ignored.
    explicit BufferingLog(StreamPlayer& player) {
        connect(&player, &StreamPlayer::playbackBufferEmptyChanged, this, [this](bool empty) {
            if (empty)
                events << QStringLiteral("start");
        });
        connect(&player, &StreamPlayer::playbackLikelyToKeepUpChanged, this, [this](bool likely) {
            if (likely)
                events << QStringLiteral("end");
        });
    }
    QStringList events;
};

// Leaves every other option at its default and only swaps in the null audio output.
StreamPlayerOptions nullOutput() {
    StreamPlayerOptions options;
    options.output = [](std::string* error) { return createAudioOutput("null", nullptr, error); };
    return options;
}

class StreamPlayerTest : public ::testing::Test {
protected:
    // One fake server per test, whose url, control and connection count the tests use.
    FakeIcecast m_server;
};

TEST_F(StreamPlayerTest, IcecastStreamPlaysItsToneAndFollowsTheTitle) {
    QTemporaryDir dir;
    const std::string wav = dir.filePath(QStringLiteral("out.wav")).toStdString();
    StreamPlayerOptions options;
    options.output = [wav](std::string* error) {
        return createAudioOutput("wav:" + wav, nullptr, error);
    };
    {
        // The player lives in this inner scope so it is destroyed, and the WAV output closed,
        // before the file is read back.
        StreamPlayer player(QUrl(m_server.url(QStringLiteral("/stream.mp3"))), options);
        BufferingLog log(player);
        QSignalSpy titles(&player, &StreamPlayer::streamTitleChanged);
        player.play();
        ASSERT_TRUE(waitUntil([&] { return player.streamTitle() == u"First Song"; }, 20000));
        // One episode before the first title: empty at start, then enough buffered to keep up.
        EXPECT_EQ(log.events, (QStringList{QStringLiteral("start"), QStringLiteral("end")}));
        m_server.control(QStringLiteral("title=Second%20%E2%99%AB%01Song"));
        // The first title plus the changed one make at least two signals.
        ASSERT_TRUE(waitUntil([&] { return titles.size() >= 2; }, 20000));
        // The control character is gone; the UTF-8 note stays.
        EXPECT_EQ(player.streamTitle(), QStringLiteral("Second \u266BSong"));
        // Plays more than 1.5 s so the file can hold a full last second.
        ASSERT_TRUE(waitUntil([&] { return player.currentTime() > 1.5; }, 20000));
    }
    AudioFormat format;
    const std::vector<float> recorded = test::readAll(QString::fromStdString(wav), &format);
    ASSERT_GT(recorded.size(), std::size_t(format.sampleRate));
    // The last second holds the stream's tone, not silence.
    const std::vector<float> left = test::channel(
        std::vector<float>(recorded.end() - std::ptrdiff_t(format.sampleRate) * 2, recorded.end()),
        2, 0);
    EXPECT_NEAR(test::toneFrequency(left, format.sampleRate), 440.0, 3.0);
    // ffmpeg's sine source plays at an eighth of full scale, and its mono to stereo mix puts
    // each channel 3 dB lower: any gap of silence in that second would pull this far down.
    EXPECT_NEAR(test::rms(left), 0.125 * std::sqrt(0.5) / std::sqrt(2.0), 0.006);
}

// One address case: the path, or a full URL, and whether it is expected to play.
struct Address {
    const char* path;
    bool plays;
};

class StreamAddressTest : public StreamPlayerTest, public ::testing::WithParamInterface<Address> {};

TEST_P(StreamAddressTest, PlaysOrRefuses) {
    const Address address = GetParam();
    const QString text =
        QString::fromLatin1(address.path).contains(u':')
            ? QString::fromLatin1(address.path)
                  .replace(QStringLiteral("PORT"), m_server.url(QString()).section(u':', 2))
            : m_server.url(QString::fromLatin1(address.path));
    StreamPlayer player{QUrl(text), nullOutput()};
    player.play();
    if (address.plays) {
        EXPECT_TRUE(waitUntil([&] { return player.hasStartedAudio(); }, 20000)) << address.path;
        EXPECT_TRUE(player.errorText().isEmpty()) << player.errorText().toStdString();
        return;
    }
    // A refused address must set an error text.
    EXPECT_TRUE(waitUntil([&] { return !player.errorText().isEmpty(); }, 20000)) << address.path;
    // Given time to go wrong, nothing of it reaches the output.
    test::waitPastTimers(std::chrono::milliseconds(500));
    EXPECT_FALSE(player.hasStartedAudio()) << address.path;
}

// Playlists in pls, m3u and m3u8 form, a bare playlist path and HLS all play. Five redirects play
// and six fail. Redirects to file or ftp URLs, local paths, other schemes and a missing file all
// fail.
INSTANTIATE_TEST_SUITE_P(Addresses, StreamAddressTest,
                         ::testing::Values(Address{"/list.pls", true}, Address{"/list.m3u", true},
                                           Address{"/plain.m3u8", true}, Address{"/playlist", true},
                                           Address{"/hls/index.m3u8", true},
                                           Address{"/redirect/5", true},
                                           Address{"/redirect/6", false},
                                           Address{"/redirect-to?url=file:///etc/passwd", false},
                                           Address{"/redirect-to?url=ftp://127.0.0.1/x.mp3", false},
                                           Address{"file:///etc/passwd", false},
                                           Address{"ftp://127.0.0.1:PORT/a", false},
                                           Address{"/etc/passwd:", false},
                                           Address{"/missing.mp3", false}));

// Each non-stream address is refused inside play() itself: isPlayable is false beforehand, failed
// is emitted once before play returns, and the rate stays 0.
TEST_F(StreamPlayerTest, LocalPathsAndOtherSchemesFailAtOnce) {
    for (const char* text : {"file:///etc/passwd", "ftp://127.0.0.1/a.mp3", "/etc/passwd", ""}) {
        StreamPlayer player{QUrl(QString::fromLatin1(text)), nullOutput()};
        QSignalSpy failed(&player, &StreamPlayer::failed);
        EXPECT_FALSE(player.isPlayable()) << text;
        player.play();
        EXPECT_EQ(failed.size(), 1) << text;
        EXPECT_EQ(player.rate(), 0.0);
    }
}

// The 30 s read timeout outlasts the 1.5 s stall, so the stall must end on the same connection
// with one more start/end buffering pair.
TEST_F(StreamPlayerTest, StallReportsBufferingThenEndsWhenTheServerResumes) {
    StreamPlayerOptions options = nullOutput();
    options.bufferSeconds = 1.0;
    options.stallAfter = std::chrono::milliseconds(1500);
    // Longer than the stall, so the same connection carries on.
    options.readTimeout = std::chrono::milliseconds(30000);
    StreamPlayer player(QUrl(m_server.url(QStringLiteral("/stream.mp3"))), options);
    BufferingLog log(player);
    QSignalSpy stalled(&player, &StreamPlayer::stalledChanged);
    player.play();
    // Waits for the first start and end pair before stalling the server.
    ASSERT_TRUE(waitUntil([&] { return log.events.size() == 2; }, 20000));
    m_server.control(QStringLiteral("stall=1"));
    ASSERT_TRUE(waitUntil([&] { return player.isStalled(); }, 30000));
    // The stall adds one "start" by the time it is reported.
    EXPECT_EQ(log.events.size(), 3);
    m_server.control(QStringLiteral("stall=0"));
    ASSERT_TRUE(waitUntil([&] { return log.events.size() == 4; }, 20000));
    EXPECT_EQ(log.events, (QStringList{QStringLiteral("start"), QStringLiteral("end"),
                                       QStringLiteral("start"), QStringLiteral("end")}));
    EXPECT_FALSE(player.isStalled());
    // stalledChanged fired twice, once on and once off.
    ASSERT_EQ(stalled.size(), 2);
    // A single connection shows the player waited instead of reconnecting.
    EXPECT_EQ(m_server.connections(), 1);
}

// After the server drops the connection, the player connects again and playback goes on for more
// than 2 s.
TEST_F(StreamPlayerTest, DroppedConnectionIsMadeAgain) {
    StreamPlayerOptions options = nullOutput();
    options.bufferSeconds = 1.0;
    StreamPlayer player(QUrl(m_server.url(QStringLiteral("/stream.mp3"))), options);
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.hasStartedAudio(); }, 20000));
    m_server.control(QStringLiteral("drop=1"));
    ASSERT_TRUE(waitUntil([&] { return m_server.connections() == 2; }, 20000));
    const double before = player.currentTime();
    EXPECT_TRUE(waitUntil([&] { return player.currentTime() > before + 2.0; }, 20000));
}

// The finite file reports a duration of about 20 s. Seeking to 18.5 s then reaches the end within
// about 1.5 s, emitting didPlayToEnd once without an error.
TEST_F(StreamPlayerTest, FiniteFileHasADurationSeeksAndEnds) {
    StreamPlayer player(QUrl(m_server.url(QStringLiteral("/file.mp3"))), nullOutput());
    QSignalSpy ended(&player, &StreamPlayer::didPlayToEnd);
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.duration().has_value(); }, 20000));
    // Tolerates 0.2 s around the file's 20 s.
    EXPECT_NEAR(*player.duration(), 20.0, 0.2);
    ASSERT_TRUE(waitUntil([&] { return player.hasStartedAudio(); }, 20000));
    player.seek(18.5);
    ASSERT_TRUE(waitUntil([&] { return ended.size() == 1; }, 20000));
    EXPECT_GT(player.currentTime(), 19.5);
    EXPECT_TRUE(player.errorText().isEmpty());
}

// Pausing sets the rate to 0 and freezes the position, and playing again moves it on by more than
// 1 s.
TEST_F(StreamPlayerTest, PauseHoldsThePositionUntilResumed) {
    StreamPlayer player(QUrl(m_server.url(QStringLiteral("/stream.mp3"))), nullOutput());
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.currentTime() > 0.5; }, 20000));
    player.pause();
    EXPECT_EQ(player.rate(), 0.0);
    const double paused = player.currentTime();
    test::waitPastTimers(std::chrono::milliseconds(800));
    // One block may still have been in flight.
    EXPECT_LT(player.currentTime(), paused + 0.5);
    player.play();
    EXPECT_TRUE(waitUntil([&] { return player.currentTime() > paused + 1.0; }, 20000));
}

TEST(StreamPlayerTlsTest, HttpsIsVerifiedAgainstTheTrustedAuthorities) {
    FakeIcecast server({.tls = true});
    // Used only by the last block, which relies on the environment variable instead of caFile.
    const QUrl url(server.url(QStringLiteral("/stream.mp3")));
    // An HLS playlist's segments are fetched over the same checked connection settings.
    for (const QString& path : {QStringLiteral("/stream.mp3"), QStringLiteral("/hls/index.m3u8")}) {
        const QUrl address(server.url(path));
        {
            StreamPlayerOptions options = nullOutput();
            options.caFile = test::StreamFixtures::get().caCert();
            StreamPlayer player(address, options);
            player.play();
            EXPECT_TRUE(waitUntil([&] { return player.hasStartedAudio(); }, 20000))
                << path.toStdString() << ": " << player.errorText().toStdString();
        }
        {
            StreamPlayerOptions options = nullOutput();
            options.caFile = test::StreamFixtures::get().otherCaCert();
            StreamPlayer player(address, options);
            player.play();
            EXPECT_TRUE(waitUntil([&] { return !player.errorText().isEmpty(); }, 20000))
                << path.toStdString();
            test::waitPastTimers(std::chrono::milliseconds(500));
            EXPECT_FALSE(player.hasStartedAudio()) << path.toStdString();
        }
    }
    {
        // Segments are checked too: the certificate names 127.0.0.1, not localhost.
        StreamPlayerOptions options = nullOutput();
        options.caFile = test::StreamFixtures::get().caCert();
        // The same CA is trusted in both cases, so the only difference is the host name the
        // segments are fetched from.
        StreamPlayer trusted(QUrl(server.url(QStringLiteral("/hls-at/127.0.0.1/index.m3u8"))),
                             options);
        trusted.play();
        EXPECT_TRUE(waitUntil([&] { return trusted.hasStartedAudio(); }, 20000))
            << trusted.errorText().toStdString();
        StreamPlayer misnamed(QUrl(server.url(QStringLiteral("/hls-at/localhost/index.m3u8"))),
                              options);
        misnamed.play();
        EXPECT_TRUE(waitUntil([&] { return !misnamed.errorText().isEmpty(); }, 20000));
        test::waitPastTimers(std::chrono::milliseconds(500));
        EXPECT_FALSE(misnamed.hasStartedAudio());
    }
    {
        // The system's list plus the extra file trusts the test CA.
        qputenv("TONEWELL_EXTRA_CA_FILE", test::StreamFixtures::get().caCert().toUtf8());
        StreamPlayer player(url, nullOutput());
        player.play();
        EXPECT_TRUE(waitUntil([&] { return player.hasStartedAudio(); }, 20000))
            << player.errorText().toStdString();
        qunsetenv("TONEWELL_EXTRA_CA_FILE");
    }
}

} // namespace
} // namespace tonewell
