/*
 * Tests the playback engine AudioManager in-process, on the null output unless a test needs the
 * PulseAudio server. The fixture keeps user defaults in a plist file in a temporary folder and
 * wraps them in the DefaultManager the engine reads its stored settings from. It routes the
 * engine's time and finish reports to a delegate that records them in order. Tests schedule
 * generated files with loadAndPlay, drive seek, pause and resume, and check positions, the
 * displayed time texts, the report sequence and the equalizer gains. Other tests build an RF64
 * file longer than 2^32 frames, generate an hour-long file with ffmpeg, or record a sound server's
 * monitor to check what was heard.
 */
#include "engine/AudioManager.h"

#include "engine/EffectBands.h"
#include "engine/EngineListeners.h"
#include "engine/PrivatePulse.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/output/AudioOutput.h"
#include "platform/audio/output/ScopedEnv.h"
#include "platform/defaults/UserDefaults.h"
#include "store/DefaultManager.h"
#include "support/TestAudio.h"
#include "support/TestWait.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

/// A mono 16-bit RF64 file of `frames` frames at 8 kHz, sparse on disk: silent but for its last
/// `loud` frames, a square wave at half scale.
void writeLongWav(const QString& path, int64_t frames, int64_t loud) {
    QByteArray header;
    // Appends value in little-endian order, low byte first, using the given number of bytes.
    const auto le = [&header](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            header.append(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    // Two bytes per frame, for 16-bit mono.
    const uint64_t dataBytes = static_cast<uint64_t>(frames) * 2;
    // The header is 80 bytes: 12 for RF64, its size and WAVE; 36 for the ds64 chunk with its
    // 28-byte body; 24 for fmt with its 16 bytes; and 8 for the data chunk header.
    constexpr uint64_t kHeaderBytes = 12 + 36 + 24 + 8;
    header.append("RF64");
    // RF64 puts 0xffffffff in the 32-bit size fields and keeps the true sizes in ds64.
    le(0xffffffff, 4);
    header.append("WAVE");
    header.append("ds64");
    le(28, 4);
    // The 64-bit RIFF size counts everything after the first 8 bytes of the file.
    le(kHeaderBytes - 8 + dataBytes, 8);
    le(dataBytes, 8);
    // The sample count is followed by a table length of 0, meaning no further size entries.
    le(static_cast<uint64_t>(frames), 8);
    le(0, 4);
    header.append("fmt ");
    le(16, 4);
    le(1, 2); // PCM
    le(1, 2);
    le(8000, 4);
    // Byte rate is 8000 × 2 = 16000, block align is 2, and there are 16 bits per sample.
    le(16000, 4);
    le(2, 2);
    le(16, 2);
    header.append("data");
    le(0xffffffff, 4);
    // Checks the sum above, since a wrong header size would shift where the data begins.
    ASSERT_EQ(header.size(), static_cast<qsizetype>(kHeaderBytes));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(header), header.size());
    // Growing the file with resize leaves the silent bulk, over 8 GiB here, as zeros without
    // writing them.
    ASSERT_TRUE(file.resize(static_cast<qint64>(kHeaderBytes + dataBytes)));
    QByteArray tone;
    for (int64_t i = 0; i < loud; ++i) {
        // The sign flips every 10 samples, giving a 20-sample period: 400 Hz at 8 kHz, at ±16384,
        // half of full scale.
        const int16_t sample = (i / 10) % 2 ? 16384 : -16384;
        tone.append(static_cast<char>(sample & 0xff));
        tone.append(static_cast<char>((sample >> 8) & 0xff));
    }
    // The loud frames overwrite the last loud × 2 bytes of the data.
    ASSERT_TRUE(file.seek(static_cast<qint64>(kHeaderBytes + dataBytes) - tone.size()));
    ASSERT_EQ(file.write(tone), tone.size());
}

// One delegate callback: whether it was a time update or the end of the file, with the two texts
// passed.
struct Report {
    enum Kind { Update, Finish } kind;
    QString elapsed;
    QString remaining;
};

class RecordingDelegate : public AudioManagerDelegate {
public:
    // Reports are appended in arrival order, so a test can look at what came right after a finish.
    void audioManagerDidUpdateTime(const QString& e, const QString& r) override {
        reports.push_back({Report::Update, e, r});
    }
    void audioManagerDidFinish(const QString& e, const QString& r) override {
        reports.push_back({Report::Finish, e, r});
    }
    int count(Report::Kind kind) const {
        return static_cast<int>(std::count_if(reports.begin(), reports.end(),
                                              [&](const Report& r) { return r.kind == kind; }));
    }
    std::vector<Report> reports;
};

class AudioManagerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Defaults live in a new plist inside a fresh temporary folder, so each test starts with
        // nothing stored.
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.plist")));
        manager = std::make_unique<DefaultManager>(*defaults);
        // The delegate is a fixture member, so it outlives the engines each test creates as
        // locals.
        listeners.audioManagerDelegate = &delegate;
    }

    std::unique_ptr<AudioManager> makeEngine(const std::string& output = "null") {
        std::string notice, error;
        // The output is chosen by name. The notice is ignored here, and a failure shows the error.
        auto device = createAudioOutput(output, &notice, &error);
        EXPECT_TRUE(device) << error;
        return std::make_unique<AudioManager>(EffectBands::numberOfEqualizerBands,
                                              std::move(device), *manager, listeners);
    }

    QString tone(const QString& name, double seconds, double hz = 440, double amplitude = 0.25,
                 AudioFormat format = {44100, 2}) {
        const QString path = dir.filePath(name);
        test::writeWav(path, format, test::sine(format, seconds, hz, amplitude));
        return path;
    }

    static std::vector<float> bandGains(AudioManager& engine) {
        std::vector<float> gains;
        // Reads each band's gain back from the graph's equalizer, in band order.
        for (int i = 0; i < engine.graph().equalizer().bandCount(); ++i)
            gains.push_back(engine.graph().equalizer().bandGain(i));
        return gains;
    }

    QTemporaryDir dir;
    EngineListeners listeners;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<DefaultManager> manager;
    RecordingDelegate delegate;
};

TEST_F(AudioManagerTest, StoredSettingsAreAppliedWhenTheUnitIsBuilt) {
    // Twelve zeros, matching the 12 bands of the equalizer built here.
    const std::vector<float> flat(12, 0.0f);
    {
        auto engine = makeEngine();
        EXPECT_EQ(bandGains(*engine), flat) << "a fresh install keeps every band at 0 dB";
        EXPECT_EQ(engine->volume(), 1.0f);
    }
    // Stored gains and bass level apply only while their switches are on, so a song sounds
    // the same from its first block whether or not the panels have been built yet.
    defaults->setValue(DefaultManager::equalizerArrayValueKey, QVariantList{3.0, -2.5, 1.0});
    defaults->setValue(DefaultManager::bassboosterValueKey, 5.0);
    {
        auto engine = makeEngine();
        EXPECT_EQ(bandGains(*engine), flat) << "the equalizer is switched off";
    }
    // A short stored list sets the bands it has.
    defaults->setValue(DefaultManager::equalizerEnableDisableKey, true);
    {
        auto engine = makeEngine();
        EXPECT_EQ(bandGains(*engine),
                  (std::vector<float>{3.0f, -2.5f, 1.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    }
    // With bass switched on too, the stored 5 appears on the last five bands, 7 to 11.
    defaults->setValue(DefaultManager::bassboosterActivityKey, true);
    {
        auto engine = makeEngine();
        EXPECT_EQ(bandGains(*engine),
                  (std::vector<float>{3.0f, -2.5f, 1.0f, 0, 0, 0, 0, 5, 5, 5, 5, 5}));
        // For a negative bass value, the expected gains put bands 7 to 11 back at 0, not at −3,
        // while bands 0 to 2 keep the equalizer's values.
        engine->updateBassValue(-3.0f);
        EXPECT_EQ(bandGains(*engine),
                  (std::vector<float>{3.0f, -2.5f, 1.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    }
}

TEST_F(AudioManagerTest, VolumeBoostIsSetAtEachScheduling) {
    defaults->setValue(DefaultManager::volumeboosterActivityKey, true);
    // A stored boost of 250 is expected as a volume of 2.5 once a file is scheduled.
    defaults->setValue(DefaultManager::volumeboosterValueKey, 250.0);
    auto engine = makeEngine();
    EXPECT_EQ(engine->volume(), 1.0f) << "nothing is scheduled yet";
    engine->loadAndPlay(QUrl::fromLocalFile(tone(QStringLiteral("a.wav"), 1.0)));
    EXPECT_FLOAT_EQ(engine->volume(), 2.5f);
    // The volume is put back by hand before the boost is switched off.
    engine->setVolume(1.0f);
    defaults->setValue(DefaultManager::volumeboosterActivityKey, false);
    engine->loadAndPlay(QUrl::fromLocalFile(tone(QStringLiteral("b.wav"), 1.0)));
    EXPECT_FLOAT_EQ(engine->volume(), 1.0f) << "switched off, the volume is left as it was";
}

TEST_F(AudioManagerTest, NonAudioFileLogsTwoLinesAndTheCurrentTrackPlaysOn) {
    auto engine = makeEngine();
    const QString good = tone(QStringLiteral("good.wav"), 3.0);
    engine->loadAndPlay(QUrl::fromLocalFile(good));
    ASSERT_TRUE(engine->isPlaying());

    // A text file with an audio extension, loaded while a good file plays.
    const QString text = dir.filePath(QStringLiteral("notes.mp3"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("these are not sounds\n");
    file.close();

    // Captures log lines from here on, so only the failed load's lines are counted.
    test::LogCapture log;
    engine->loadAndPlay(QUrl::fromLocalFile(text));
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Error reading the audio file: ")));
    // The first line must carry a reason after its fixed prefix.
    EXPECT_GT(lines[0].size(), QStringLiteral("Error reading the audio file: ").size());
    EXPECT_TRUE(lines[1].contains(text));
    EXPECT_TRUE(engine->isPlaying());
    // The path still names the first file, and its position keeps moving.
    EXPECT_EQ(engine->audioFilePath(), good);
    ASSERT_TRUE(waitUntil([&] { return engine->currentPosition() > 0; }, 2000));
}

TEST_F(AudioManagerTest, EndOfFileReportsFinishedThenProgressWithTheSameTexts) {
    auto engine = makeEngine();
    // A 1.2 s file must finish within the five seconds waited.
    engine->loadAndPlay(QUrl::fromLocalFile(tone(QStringLiteral("short.wav"), 1.2)));
    ASSERT_TRUE(waitUntil([&] { return delegate.count(Report::Finish) > 0; }, 5000));
    const auto finish = std::find_if(delegate.reports.begin(), delegate.reports.end(),
                                     [](const Report& r) { return r.kind == Report::Finish; });
    // After the end the texts show the start again: 00:00 elapsed and 1.2 s remaining, shown as
    // 00:01.
    EXPECT_EQ(finish->elapsed, QStringLiteral("00:00"));
    EXPECT_EQ(finish->remaining, QStringLiteral("00:01"));
    // The report right after the finish must be an update with identical texts.
    ASSERT_NE(finish + 1, delegate.reports.end());
    EXPECT_EQ((finish + 1)->kind, Report::Update);
    EXPECT_EQ((finish + 1)->elapsed, finish->elapsed);
    EXPECT_EQ((finish + 1)->remaining, finish->remaining);
    // The end leaves the engine stopped, with the timer off, the position at 0 and the meter at 0.
    EXPECT_FALSE(engine->isPlaying());
    EXPECT_FALSE(engine->isTimerRunning());
    EXPECT_EQ(engine->currentPosition(), 0);
    EXPECT_EQ(engine->meterLevel(), 0.0f);

    // Resuming after the end plays the file again from its start.
    engine->resumePlayback();
    EXPECT_TRUE(engine->isPlaying());
    ASSERT_TRUE(waitUntil([&] { return engine->currentPosition() > 0; }, 2000));
}

TEST_F(AudioManagerTest, SeekKeepsThePlayingOrPausedState) {
    auto engine = makeEngine();
    const QString path = tone(QStringLiteral("four.wav"), 4.0);
    engine->loadAndPlay(QUrl::fromLocalFile(path));
    // Length in frames is 4 s × 44100 = 176400.
    const int64_t length = engine->audioLengthSamples();

    // Paused, a seek to 0 stays paused at 0 with the texts updated.
    engine->seekTo(2.0f);
    engine->pausePlayback();
    engine->seekTo(0.0f);
    EXPECT_FALSE(engine->isPlaying());
    EXPECT_EQ(engine->currentPosition(), 0);
    // PlayerTime holds the elapsed and remaining texts.
    EXPECT_EQ(engine->playerTime(), (PlayerTime{QStringLiteral("00:00"), QStringLiteral("00:04")}));

    // Paused, a seek to the very end stops the node and reports nothing.
    delegate.reports.clear();
    engine->seekTo(4.0f);
    // A seek to 4.0 s lands exactly on the length in frames.
    EXPECT_EQ(engine->currentPosition(), length);
    EXPECT_FALSE(engine->isPlaying());
    // Past two timer passes: any pass or end report due by then has been delivered.
    ASSERT_TRUE(test::waitPastTimers(1200ms));
    EXPECT_TRUE(delegate.reports.empty());

    // Playing, a seek into the file plays on from there.
    engine->resumePlayback();
    // At 2.5 s into the 4 s file, elapsed shows 00:02 and the remaining 1.5 s shows 00:01.
    engine->seekTo(2.5f);
    EXPECT_TRUE(engine->isPlaying());
    EXPECT_EQ(engine->playerTime(), (PlayerTime{QStringLiteral("00:02"), QStringLiteral("00:01")}));
    // length × 5/8 is the 2.5 s seek point, and 4410 more frames is 0.1 s, so playback has moved
    // on from there.
    ASSERT_TRUE(waitUntil([&] { return engine->currentPosition() > length * 5 / 8 + 4410; }, 2000));

    // Playing, a seek to exactly the length stops at once; the next pass reports the end.
    delegate.reports.clear();
    engine->seekTo(4.0f);
    EXPECT_FALSE(engine->isPlaying());
    EXPECT_TRUE(delegate.reports.empty());
    // Within 1.5 s, longer than two 0.5 s passes, exactly one finish must arrive.
    ASSERT_TRUE(waitUntil([&] { return delegate.count(Report::Finish) == 1; }, 1500));
    // The first report after the clear must be the finish.
    EXPECT_EQ(delegate.reports.front().kind, Report::Finish);
}

TEST_F(AudioManagerTest, ResumeWhilePlayingKeepsOneTimer) {
    auto engine = makeEngine();
    engine->loadAndPlay(QUrl::fromLocalFile(tone(QStringLiteral("long.wav"), 5.0)));
    engine->resumePlayback();
    engine->resumePlayback();
    delegate.reports.clear();
    // Every pass due within the next 2.1 s has run by the time this marker fires.
    ASSERT_TRUE(test::waitPastTimers(2100ms));
    // Only updates are counted. Over the 2.1 s window a single timer gives about four, and the
    // bounds allow timing slack either way.
    const int ticks = delegate.count(Report::Update);
    EXPECT_GE(ticks, 2);
    EXPECT_LE(ticks, 5) << "one 0.5 s timer gives four reports in two seconds";
}

TEST_F(AudioManagerTest, AnHourLongFileShowsAnHourRemainingAtTheStart) {
    const QString path = dir.filePath(QStringLiteral("hour.flac"));
    // Generates an hour of silence at 8 kHz mono as FLAC from ffmpeg's lavfi source. The test
    // fails if ffmpeg does not exit with status 0.
    const int status = QProcess::execute(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("anullsrc=r=8000:cl=mono"),
         QStringLiteral("-t"), QStringLiteral("3600"), path});
    ASSERT_EQ(status, 0) << "ffmpeg is needed to make the fixture";
    auto engine = makeEngine();
    engine->loadAndPlay(QUrl::fromLocalFile(path));
    EXPECT_EQ(engine->fileDurationSeconds(), 3600.0f);
    engine->pausePlayback();
    engine->seekTo(0.0f);
    // Past an hour, the remaining text gains an hours field: 01:00:00.
    EXPECT_EQ(engine->playerTime(),
              (PlayerTime{QStringLiteral("00:00"), QStringLiteral("01:00:00")}));
}

TEST_F(AudioManagerTest, FramesPastTwoToTheThirtySecondSeekAndPlay) {
    // 2^32 + 8000 = 4294975296 frames, one second past what a 32-bit frame count holds at 8 kHz.
    constexpr int64_t kFrames = (int64_t{1} << 32) + 8000;
    const QString path = dir.filePath(QStringLiteral("long.wav"));
    // Only the last 4000 frames, half a second, are loud.
    writeLongWav(path, kFrames, 4000);
    auto engine = makeEngine();
    engine->loadAndPlay(QUrl::fromLocalFile(path));
    ASSERT_EQ(engine->audioLengthSamples(), kFrames);

    // A seek schedules the rest of the file, however long.
    engine->seekTo(0.5f);
    // 0.5 s at 8 kHz is frame 4000, so the scheduled segment starts at 4000 and covers the
    // remaining kFrames − 4000 frames.
    EXPECT_EQ(engine->graph().playerNode().scheduledSegment(),
              (std::pair<int64_t, int64_t>{4000, kFrames - 4000}));

    // Half a second before the end: the loud end is heard and the end reported.
    engine->seekTo(static_cast<float>(double(kFrames - 4000) / 8000.0));
    // The seek time of 536871.9 s is held as a float to the nearest 1/16 s, so it lands within 250
    // frames of where the loud part starts, well past frame 2^32.
    EXPECT_GT(engine->currentPosition(), int64_t{1} << 32);
    // The meter passes 0.1 only once the square wave is heard.
    ASSERT_TRUE(waitUntil([&] { return engine->meterLevel() > 0.1f; }, 5000))
        << "the end of the file was not heard";
    ASSERT_TRUE(waitUntil([&] { return delegate.count(Report::Finish) == 1; }, 5000));
}

TEST_F(AudioManagerTest, ALostSoundServerIsReportedOnceAndPlaybackGoesOnElsewhere) {
    // A private PulseAudio daemon kept in the test folder, so stopping it touches no other sound.
    test::PrivatePulse pulse(dir.filePath(QStringLiteral("pulse")));
    QString error;
    if (!pulse.start(&error)) {
        if (test::servicesRequired())
            FAIL() << "a private PulseAudio daemon did not start: " << error.toStdString();
        GTEST_SKIP() << "NO SOUND SERVER: " << error.toStdString();
    }
    std::unique_ptr<AudioManager> engine;
    {
        // PULSE_SERVER is set only while the output is created, and leaving the scope restores it.
        test::ScopedEnv server("PULSE_SERVER", pulse.server);
        engine = makeEngine("pulse");
    }
    ASSERT_TRUE(engine);
    int failures = 0;
    QString reason;
    // Counts every outputFailed signal and keeps the last text.
    QObject::connect(engine.get(), &AudioManager::outputFailed, [&](const QString& text) {
        ++failures;
        reason = text;
    });
    engine->loadAndPlay(QUrl::fromLocalFile(tone(QStringLiteral("two.wav"), 2.0)));
    // 4410 frames is 0.1 s at 44.1 kHz, so playback has really started before the server goes
    // away.
    ASSERT_TRUE(waitUntil([&] { return engine->livePosition() > 4410; }, 5000));

    pulse.stop();
    ASSERT_TRUE(waitUntil([&] { return failures > 0; }, 5000)) << "the engine was not told";
    EXPECT_TRUE(reason.contains(QStringLiteral("sound server"))) << reason.toStdString();
    std::string switchError;
    // A null output replaces the lost one, and the engine must keep playing to the end of the 2 s
    // file.
    ASSERT_TRUE(
        engine->switchOutput(createAudioOutput("null", nullptr, &switchError), &switchError))
        << switchError;
    EXPECT_TRUE(engine->isPlaying());
    ASSERT_TRUE(waitUntil([&] { return delegate.count(Report::Finish) == 1; }, 5000))
        << "playback stood still on the new output";
    // Only one failure signal may arrive in all the time spent on the stopped server.
    EXPECT_EQ(failures, 1);
}

TEST_F(AudioManagerTest, PlaysThroughTheSoundServer) {
    std::string notice, error;
    auto device = createAudioOutput("pulse", &notice, &error);
    if (!device) {
        if (test::servicesRequired())
            FAIL() << "the test PulseAudio daemon does not answer: " << error;
        GTEST_SKIP() << "NO SOUND SERVER: run under scripts/test to check real playback (" << error
                     << ")";
    }
    // A mono 44.1 kHz file on a 48 kHz stereo sink: the mixer resamples and spreads it.
    const QString path = tone(QStringLiteral("tone.wav"), 4.0, 1000.0, 0.25, {44100, 1});
    AudioManager engine(EffectBands::numberOfEqualizerBands, std::move(device), *manager,
                        listeners);

    QProcess recorder;
    // parec records the monitor of the test sink as raw float32 stereo at 48 kHz, the format the
    // checks below read.
    recorder.start(QStringLiteral("parec"),
                   {QStringLiteral("-d"), QStringLiteral("tonewell_test.monitor"),
                    QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
                    QStringLiteral("--channels=2"), QStringLiteral("--raw")});
    ASSERT_TRUE(recorder.waitForStarted(5000));
    QByteArray raw;
    const auto collect = [&] {
        // Appends whatever the recorder has produced within 20 ms.
        recorder.waitForReadyRead(20);
        raw += recorder.readAllStandardOutput();
    };
    // An idle null sink takes a moment to run again: play once the monitor delivers.
    ASSERT_TRUE(waitUntil(
        [&] {
            collect();
            return !raw.isEmpty();
        },
        5000))
        << "the monitor is silent";
    engine.loadAndPlay(QUrl::fromLocalFile(path));
    // Finds the first left-channel sample louder than 0.1 (left samples are at even indices) and
    // counts the frames recorded since.
    const auto loudFrames = [&] {
        const auto* samples = reinterpret_cast<const float*>(raw.constData());
        const auto count = static_cast<std::size_t>(raw.size()) / sizeof(float);
        std::size_t first = count;
        for (std::size_t i = 0; i < count; i += 2) {
            if (std::abs(samples[i]) > 0.1f) {
                first = i;
                break;
            }
        }
        return first < count ? (count - first) / 2 : 0;
    };
    waitUntil(
        [&] {
            collect();
            // 48000 × 3 / 2 = 72000 frames, which is 1.5 s of the tone. The wait's result is not
            // checked here, because the recorded length is checked after recording.
            return loudFrames() > 48000 * 3 / 2;
        },
        6000);
    // Stops the recorder and then collects what it still held.
    recorder.terminate();
    recorder.waitForFinished(3000);
    raw += recorder.readAllStandardOutput();
    // The bytes are copied into a float vector. The division drops any trailing partial sample.
    std::vector<float> frames(static_cast<std::size_t>(raw.size()) / sizeof(float));
    std::memcpy(frames.data(), raw.constData(), frames.size() * sizeof(float));

    // Keep the loud middle: recording starts before playback and the device adds latency.
    std::vector<float> left = test::channel(frames, 2, 0);
    std::vector<float> right = test::channel(frames, 2, 1);
    auto firstLoud =
        std::find_if(left.begin(), left.end(), [](float s) { return std::abs(s) > 0.1f; });
    ASSERT_NE(firstLoud, left.end()) << "nothing reached the sink";
    // 4800 frames, 0.1 s, are skipped after the first loud sample.
    const auto start = static_cast<std::size_t>(firstLoud - left.begin()) + 4800;
    ASSERT_GT(left.size(), start + 48000) << "less than a second was recorded";
    // One second, 48000 frames, is taken from each channel at the same offset.
    const std::vector<float> middle(left.begin() + static_cast<std::ptrdiff_t>(start),
                                    left.begin() + static_cast<std::ptrdiff_t>(start + 48000));
    const std::vector<float> middleRight(right.begin() + static_cast<std::ptrdiff_t>(start),
                                         right.begin() +
                                             static_cast<std::ptrdiff_t>(start + 48000));
    // The tone must still be at 1 kHz after resampling from 44.1 kHz.
    EXPECT_NEAR(test::toneFrequency(middle, 48000), 1000.0, 5.0);
    // A sine of amplitude 0.25 has RMS 0.25/√2 ≈ 0.177. Both channels must be within 1 dB of it,
    // so the mono file reaches each channel at full level.
    EXPECT_NEAR(test::toDb(test::rms(middle)), test::toDb(0.25 / std::sqrt(2.0)), 1.0);
    EXPECT_NEAR(test::toDb(test::rms(middleRight)), test::toDb(0.25 / std::sqrt(2.0)), 1.0);
}

} // namespace
} // namespace tonewell
