#include "engine/WaveformAnalyzer.h"
#include "engine/WaveformAudioContext.h"
#include "engine/WaveformReducer.h"
#include "engine/WaveformRenderOperation.h"
#include "support/LogCapture.h"
#include "support/TestAudio.h"
#include "support/TestWait.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

using namespace std::chrono_literals;

const QString kEngine = QStringLiteral("tonewell.engine");

/// Runs sox with `arguments`; fails the test when it cannot.
void sox(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("sox"), arguments);
    ASSERT_TRUE(process.waitForFinished(60000)) << "sox did not finish";
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

/// How many pixels of column `x` are drawn, and whether they sit evenly about the middle.
struct Column {
    int lit = 0;
    bool centred = true;
};

Column columnOf(const QImage& image, int x) {
    Column column;
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        if (qAlpha(image.pixel(x, y)) != 0) {
            ++column.lit;
            top = top < 0 ? y : top;
            bottom = y;
        }
    }
    column.centred = column.lit == 0 || top == image.height() - 1 - bottom;
    return column;
}

class WaveformTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    std::string path(const QString& name) const { return m_dir.filePath(name).toStdString(); }

    /// A float WAV of `frames` holding `seconds` of each amplitude in turn: a 100 Hz sine, so a
    /// column of 441 frames at 44.1 kHz averages whole periods.
    std::string steps(const QString& name, std::initializer_list<double> amplitudes, double seconds,
                      AudioFormat format = {44100, 2}) {
        std::vector<float> frames;
        for (const double amplitude : amplitudes) {
            const std::vector<float> part = test::sine(format, seconds, 100.0, amplitude);
            frames.insert(frames.end(), part.begin(), part.end());
        }
        test::writeWav(m_dir.filePath(name), format, frames);
        return path(name);
    }

    QTemporaryDir m_dir;
};

// Column values: the mean magnitude, or the mean level in dB clipped to the floor, over
// samplesPerPixel samples whatever the chunks they arrive in, with what is left over as one
// shorter column.
TEST(WaveformReducer, AveragesEachStretchAcrossChunksAndKeepsTheLeftover) {
    const std::vector<int16_t> samples{3, -3, 6, 0, 0, -32768, 5};
    for (const std::size_t chunk : {std::size_t(1), std::size_t(2), samples.size()}) {
        SCOPED_TRACE(chunk);
        WaveformReducer linear(3);
        for (std::size_t i = 0; i < samples.size(); i += chunk)
            linear.add(samples.data() + i, std::min(chunk, samples.size() - i));
        linear.finish();
        EXPECT_EQ(linear.columns(), (std::vector<float>{4.0f, 32768.0f / 3.0f, 5.0f}));
        EXPECT_FLOAT_EQ(linear.largest(), 32768.0f / 3.0f);
    }

    const struct {
        const char* name;
        std::vector<int16_t> samples;
        float reference;
        float expected;
        float tolerance;
    } levels[] = {
        {"silence sits at the floor", {0, 0, 0, 0}, 32768.0f, -50.0f, 0.0f},
        {"full scale is 0 dB", {-32768, -32768, -32768, -32768}, 32768.0f, 0.0f, 0.0f},
        {"a tenth of full scale is -20 dB", {3277, -3277, 3277, -3277}, 32768.0f, -20.0f, 0.001f},
        {"quieter than the floor is clipped to it", {10, -10, 10, -10}, 32768.0f, -50.0f, 0.0f},
        {"the mean is taken of the levels", {-32768, 0, -32768, 0}, 32768.0f, -25.0f, 0.0f},
        {"above the reference is clipped to 0 dB",
         {-32768, 32767, -32768, 32767},
         32767.0f,
         0.0f,
         0.0f},
        {"half of 32767 is -6.02 dB", {16384, -16384, 16384, -16384}, 32767.0f, -6.0203f, 0.0001f},
    };
    for (const auto& c : levels) {
        SCOPED_TRACE(c.name);
        WaveformReducer reducer(4, {-50.0f, c.reference});
        reducer.add(c.samples.data(), c.samples.size());
        reducer.finish();
        ASSERT_EQ(reducer.columns().size(), 1u);
        EXPECT_NEAR(reducer.columns()[0], c.expected, c.tolerance);
    }
}

// The image: one line per column about the middle, the loudest column filling the height and
// the others in proportion; in an exact size the columns are squeezed into the width.
TEST_F(WaveformTest, DrawsEachColumnInProportionToTheLoudest) {
    auto context = WaveformAudioContext::load(steps(QStringLiteral("steps.wav"), {0.8, 0.2}, 0.5));
    ASSERT_TRUE(context);
    ASSERT_EQ(context->totalSamples(), 44100);

    WaveformRenderFormat format;
    WaveformRenderOperation operation(context, QSizeF(100, 40), 0, context->totalSamples(), format);
    const std::optional<QImage> image = operation.run();
    ASSERT_TRUE(image);
    EXPECT_EQ(operation.samplesPerPixel(), 882);
    ASSERT_EQ(operation.columns().size(), 100u);
    ASSERT_EQ(image->size(), QSize(100, 40));
    // A quarter of the loudest column's height: 10 of 40 pixels.
    for (const int x : {0, 20, 49}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(columnOf(*image, x).lit, 40);
    }
    for (const int x : {50, 75, 99}) {
        SCOPED_TRACE(x);
        const Column column = columnOf(*image, x);
        EXPECT_EQ(column.lit, 10);
        EXPECT_TRUE(column.centred);
    }

    // In decibels the quiet half sits 12 dB below the loud one, whose mean level is about
    // -8 dB: (50 - 20) / (50 - 8) of the height above a -50 dB floor.
    format.type = WaveformRenderFormat::Type::Logarithmic;
    WaveformRenderOperation decibels(context, QSizeF(100, 40), 0, context->totalSamples(), format);
    const std::optional<QImage> levels = decibels.run();
    ASSERT_TRUE(levels);
    EXPECT_EQ(columnOf(*levels, 20).lit, 40);
    const Column quiet = columnOf(*levels, 75);
    EXPECT_GE(quiet.lit, 27);
    EXPECT_LE(quiet.lit, 29);
    EXPECT_TRUE(quiet.centred);
    format.type = WaveformRenderFormat::Type::Linear;

    // 64 pixels: 1378 samples a column leave 8 for a 65th, squeezed in with the others.
    format.exactSize = true;
    format.scale = 2.0;
    WaveformRenderOperation exact(context, QSizeF(32, 20), 0, context->totalSamples(), format);
    const std::optional<QImage> squeezed = exact.run();
    ASSERT_TRUE(squeezed);
    EXPECT_EQ(exact.columns().size(), 65u);
    EXPECT_EQ(squeezed->size(), QSize(64, 40));
    EXPECT_EQ(squeezed->deviceIndependentSize(), QSizeF(32, 20));
    EXPECT_EQ(columnOf(*squeezed, 10).lit, 40);
    EXPECT_EQ(columnOf(*squeezed, 50).lit, 10);
}

// A silent file in decibels: every column at the noise floor, and nothing drawn.
TEST_F(WaveformTest, SilenceInDecibelsSitsAtTheFloorAndDrawsFlat) {
    auto context = WaveformAudioContext::load(steps(QStringLiteral("silence.wav"), {0.0}, 1.0));
    ASSERT_TRUE(context);
    WaveformRenderFormat format;
    format.type = WaveformRenderFormat::Type::Logarithmic;
    format.noiseFloor = -60.0f;
    WaveformRenderOperation operation(context, QSizeF(200, 50), 0, context->totalSamples(), format);
    const std::optional<QImage> image = operation.run();
    ASSERT_TRUE(image);
    ASSERT_FALSE(operation.columns().empty());
    for (const float value : operation.columns())
        ASSERT_EQ(value, -60.0f);
    for (int x = 0; x < image->width(); ++x)
        ASSERT_EQ(columnOf(*image, x).lit, 0) << "column " << x;
}

// A range of fewer samples than the image is wide: one sample per column, from the range's
// first frame on.
TEST_F(WaveformTest, RangeShorterThanTheWidthTakesOneSamplePerColumn) {
    std::vector<float> frames(1000 * 2, 0.0f);
    frames[2 * 500] = 0.5f; // frame 500, left channel
    frames[2 * 520 + 1] = 0.25f;
    test::writeWav(m_dir.filePath(QStringLiteral("clicks.wav")), {44100, 2}, frames);
    auto context = WaveformAudioContext::load(path(QStringLiteral("clicks.wav")));
    ASSERT_TRUE(context);

    WaveformRenderOperation operation(context, QSizeF(400, 40), 480, 580, {});
    ASSERT_TRUE(operation.run());
    EXPECT_EQ(operation.samplesPerPixel(), 1);
    const std::vector<float>& columns = operation.columns();
    ASSERT_EQ(columns.size(), 200u);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const float expected = i == 40 ? 16384.0f : i == 81 ? 8192.0f : 0.0f;
        ASSERT_EQ(columns[i], expected) << "column " << i;
    }
}

// A long range is read as two halves at once; the columns are those of one pass over the
// samples, whatever column the cut falls before.
TEST_F(WaveformTest, LongRangeGivesTheColumnsOfOnePass) {
    const QString file = m_dir.filePath(QStringLiteral("long.flac"));
    sox({QStringLiteral("-R"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
         QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"),
         file, QStringLiteral("synth"), QStringLiteral("40"), QStringLiteral("pinknoise"),
         QStringLiteral("tremolo"), QStringLiteral("0.3"), QStringLiteral("90")});
    const std::vector<float> decoded = test::readAll(file);
    auto context = WaveformAudioContext::load(file.toStdString());
    ASSERT_TRUE(context);
    const int64_t first = 12345;
    const int64_t end = context->totalSamples() - 1000;

    for (const auto type :
         {WaveformRenderFormat::Type::Linear, WaveformRenderFormat::Type::Logarithmic}) {
        SCOPED_TRACE(int(type));
        WaveformRenderFormat format;
        format.type = type;
        // An odd width gives an odd number of samples per column: half the columns start
        // between a frame's two samples.
        WaveformRenderOperation operation(context, QSizeF(997, 50), first, end, format);
        ASSERT_TRUE(operation.run());
        ASSERT_EQ(operation.samplesPerPixel() % 2, 1);

        WaveformReducer onePass =
            type == WaveformRenderFormat::Type::Linear
                ? WaveformReducer(operation.samplesPerPixel())
                : WaveformReducer(operation.samplesPerPixel(), {format.noiseFloor, 32768.0f});
        std::vector<int16_t> samples;
        for (std::size_t i = std::size_t(first) * 2; i < std::size_t(end) * 2; ++i)
            samples.push_back(int16_t(std::lrint(decoded[i] * 32768.0f)));
        onePass.add(samples.data(), samples.size());
        onePass.finish();
        EXPECT_EQ(operation.columns(), onePass.columns());
    }
}

// Mono, a low sample rate and six channels: the columns cover every channel's samples.
TEST_F(WaveformTest, ReadsAnyChannelCountAndRate) {
    const struct {
        const char* name;
        int channels;
        int rate;
    } cases[] = {{"mono.flac", 1, 44100}, {"8k.wav", 2, 8000}, {"six.flac", 6, 48000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = m_dir.filePath(QString::fromUtf8(c.name));
        sox({QStringLiteral("-n"), QStringLiteral("-r"), QString::number(c.rate),
             QStringLiteral("-c"), QString::number(c.channels), QStringLiteral("-b"),
             QStringLiteral("16"), file, QStringLiteral("synth"), QStringLiteral("2"),
             QStringLiteral("sine"), QStringLiteral("300"), QStringLiteral("fade"),
             QStringLiteral("t"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1")});
        auto context = WaveformAudioContext::load(file.toStdString());
        ASSERT_TRUE(context);
        EXPECT_EQ(context->format().channels, c.channels);
        EXPECT_EQ(context->totalSamples(), 2 * c.rate);

        WaveformRenderOperation operation(context, QSizeF(300, 60), 0, context->totalSamples(), {});
        const std::optional<QImage> image = operation.run();
        ASSERT_TRUE(image);
        const int64_t samples = 2 * c.rate * c.channels;
        const int64_t perColumn = samples / 300;
        EXPECT_EQ(operation.samplesPerPixel(), perColumn);
        EXPECT_EQ(int64_t(operation.columns().size()), (samples + perColumn - 1) / perColumn);
        // A triangular fade: loudest in the middle, silent at both ends.
        EXPECT_EQ(columnOf(*image, 150).lit, 60);
        EXPECT_LT(columnOf(*image, 5).lit, 6);
        EXPECT_LT(columnOf(*image, image->width() - 5).lit, 6);
    }
}

// Cancelled before it starts, while it reads, or after it finished but before its completion
// reached the receiver: no image and no callback.
TEST_F(WaveformTest, CancelledRenderEndsWithoutImageOrCallback) {
    auto context = WaveformAudioContext::load(steps(QStringLiteral("long.wav"), {0.5}, 10.0));
    ASSERT_TRUE(context);
    const int64_t frames = context->totalSamples();
    int callbacks = 0;
    const auto completion = [&callbacks](std::optional<QImage>) { ++callbacks; };

    auto reading = std::make_shared<WaveformRenderOperation>(context, QSizeF(100, 20), 0, frames,
                                                             WaveformRenderFormat{}, completion);
    int64_t lastReport = 0;
    EXPECT_FALSE(reading->run([&](int64_t done, int64_t total) {
        lastReport = done;
        if (done >= total / 4)
            reading->cancel();
    }));
    EXPECT_LT(lastReport, frames / 2) << "reading went on after the cancel";
    EXPECT_TRUE(reading->isFinished());
    EXPECT_TRUE(reading->image().isNull());

    QObject receiver;
    auto early = std::make_shared<WaveformRenderOperation>(context, QSizeF(100, 20), 0, frames,
                                                           WaveformRenderFormat{}, completion);
    early->cancel();
    early->start(&receiver);
    ASSERT_TRUE(test::waitUntil([&] { return early->isFinished(); }, 10000));

    auto late = std::make_shared<WaveformRenderOperation>(context, QSizeF(100, 20), 0, frames,
                                                          WaveformRenderFormat{}, completion);
    late->start(&receiver);
    // Without the event loop the completion cannot be delivered yet.
    while (!late->isFinished())
        QThread::yieldCurrentThread();
    late->cancel();
    ASSERT_TRUE(test::waitPastTimers(50ms));
    EXPECT_EQ(callbacks, 0);

    // The same job left alone calls back on the receiver's thread with its image.
    std::optional<QImage> delivered;
    QThread* deliveredOn = nullptr;
    auto whole = std::make_shared<WaveformRenderOperation>(
        context, QSizeF(100, 20), 0, frames, WaveformRenderFormat{},
        [&](std::optional<QImage> image) {
            delivered = std::move(image);
            deliveredOn = QThread::currentThread();
        });
    whole->start(&receiver);
    ASSERT_TRUE(test::waitUntil([&] { return deliveredOn != nullptr; }, 10000));
    EXPECT_EQ(deliveredOn, receiver.thread());
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->size(), QSize(100, 20));
}

// Files that cannot be drawn: the debug log's lines, no context, no image.
TEST_F(WaveformTest, UnreadableFilesLogWhyAndGiveNoImage) {
    const std::string missing = path(QStringLiteral("missing.wav"));
    const std::string empty = path(QStringLiteral("empty.wav"));
    QFile(QString::fromStdString(empty)).open(QIODevice::WriteOnly);
    const std::string text = path(QStringLiteral("notes.wav"));
    {
        QFile file(QString::fromStdString(text));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < 100; ++i)
            file.write("These are meeting notes, not music.\n");
    }
    // Cut inside its header: nothing of the stream's description is left.
    const std::string truncated = path(QStringLiteral("truncated.flac"));
    sox({QStringLiteral("-n"), QString::fromStdString(path(QStringLiteral("whole.flac"))),
         QStringLiteral("synth"), QStringLiteral("1"), QStringLiteral("sine"),
         QStringLiteral("440")});
    {
        QFile whole(m_dir.filePath(QStringLiteral("whole.flac")));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QFile cut(QString::fromStdString(truncated));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(whole.read(30));
    }
    const std::string video = path(QStringLiteral("clip.mp4")); // a container without audio
    {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("testsrc=size=64x64:duration=0.2"), QStringLiteral("-c:v"),
                      QStringLiteral("mpeg4"), QString::fromStdString(video)});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000));
        ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    }
    const QString loadFailed = QStringLiteral("FDWaveformView failed to load URL: ");
    const struct {
        std::string path;
        QStringList lines;
    } cases[] = {
        {"", {QStringLiteral("FDWaveformView received nil audioURL")}},
        {missing,
         {QStringLiteral("FDWaveformView could not load asset: AudioError(code: notFound, path: "
                         "\"%1\", description: \"No such file: %1\")")
              .arg(QString::fromStdString(missing)),
          loadFailed + QString::fromStdString(missing)}},
        {video,
         {QStringLiteral("FDWaveformView failed to load AVAssetTrack"),
          loadFailed + QString::fromStdString(video)}},
        {empty, {}},
        {text, {}},
        {truncated, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        test::LogCapture log;
        EXPECT_EQ(WaveformAudioContext::load(c.path), nullptr);
        const QStringList lines = log.messages(kEngine, QtWarningMsg);
        if (!c.lines.isEmpty()) {
            EXPECT_EQ(lines, c.lines);
            continue;
        }
        ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("FDWaveformView could not load asset: ")))
            << lines[0].toStdString();
        EXPECT_EQ(lines[1], loadFailed + QString::fromStdString(c.path));
    }

    // A file with no samples opens, but there is nothing to draw.
    test::writeWav(m_dir.filePath(QStringLiteral("nothing.wav")), {44100, 2}, {});
    auto context = WaveformAudioContext::load(path(QStringLiteral("nothing.wav")));
    ASSERT_TRUE(context);
    test::LogCapture log;
    WaveformRenderOperation operation(context, QSizeF(100, 20), 0, 0, {});
    EXPECT_FALSE(operation.run());
    EXPECT_EQ(log.messages(kEngine, QtWarningMsg),
              QStringList{QStringLiteral("FDWaveformView failed to get graphics context")});
}

// The trimmer's values: levels against 32767 over the whole track's samples ÷ the count asked,
// the rest in one more value.
TEST_F(WaveformTest, AnalyzerGivesLevelsAgainst32767) {
    // Half a second of a full-scale square (16-bit 32767 and -32768), then half a second of a
    // sine at half scale.
    constexpr AudioFormat format{44100, 2};
    std::vector<float> frames;
    for (int i = 0; i < 22050; ++i) {
        const float value = (i / 50) % 2 ? -1.0f : 1.0f;
        frames.insert(frames.end(), {value, value});
    }
    const std::vector<float> sine = test::sine(format, 0.5, 100.0, 0.5);
    frames.insert(frames.end(), sine.begin(), sine.end());
    test::writeWav(m_dir.filePath(QStringLiteral("levels.wav")), format, frames);
    const WaveformAnalyzer analyzer(path(QStringLiteral("levels.wav")), -40.0f);

    const std::vector<float> values = analyzer.values(1000); // 88200 samples: 88 per value
    ASSERT_EQ(values.size(), 1003u);
    for (std::size_t i = 0; i < 501; ++i)
        ASSERT_EQ(values[i], 0.0f) << "value " << i;
    // A sine's mean level is 6 dB below its peak: -12 dB at half scale, a little less where
    // its quietest samples are clipped to the floor.
    double sum = 0;
    for (std::size_t i = 502; i < 1002; ++i) {
        ASSERT_LT(values[i], -6.0f);
        ASSERT_GE(values[i], -40.0f);
        sum += values[i];
    }
    EXPECT_NEAR(sum / 500.0, -12.0, 0.5);
    EXPECT_EQ(analyzer.values(7).size(), 7u);

    std::atomic<bool> cancelled{true};
    test::LogCapture log;
    EXPECT_TRUE(analyzer.values(100, &cancelled).empty());
    EXPECT_TRUE(log.messages(kEngine).isEmpty());
    EXPECT_TRUE(WaveformAnalyzer(path(QStringLiteral("missing.wav"))).values(100).empty());
    EXPECT_EQ(log.messages(kEngine, QtWarningMsg),
              QStringList{QStringLiteral("ERROR: reading waveform audio data has failed")});
}

} // namespace
} // namespace tonewell
