/*
 * Runs RenderJob over a two-second stereo sine that is written fresh into a temporary folder for
 * each test, then checks the finished file, the progress reports, cancelling and failures. A job
 * takes the input path, the output path, the stored effects and, optionally, a file type. run
 * passes progress to an optional callback and returns a status, a count of written frames and an
 * error. Most tests then list the folder, so a leftover output or temporary file fails them.
 */
#include "engine/RenderJob.h"

#include "platform/audio/file/AudioFile.h"
#include "support/TestAudio.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

namespace tonewell {
namespace {

// 44.1 kHz stereo, so the two seconds of input make 88200 frames, or 176400 interleaved samples.
constexpr AudioFormat kFormat{44100, 2};

class RenderJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_input = m_dir.filePath(QStringLiteral("in.wav"));
        test::writeWav(m_input, kFormat, test::sine(kFormat, 2.0, 440.0, 0.25));
    }
    std::string path(const QString& name) const { return m_dir.filePath(name).toStdString(); }
    // Hidden files are listed too, so a temporary file left beside the output shows up in the
    // comparisons.
    QStringList entries() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir m_dir;
    QString m_input;
};

// The job reports every block on the way to the total, and changes the sound only through the
// effects it is given.
TEST_F(RenderJobTest, ReportsProgressUpToTheTotalAndIsTransparentWithoutEffects) {
    // Gains, bass and volume are all set away from neutral, so the rendered file must differ from
    // the flat render at the end.
    StoredEffects effects;
    effects.equalizerGains = QVector<float>{6, -3, 0, 2, 0, -6, 4};
    effects.bassLevel = 8.0f;
    effects.volume = 1.5f;
    RenderJob job({m_input.toStdString(), path(QStringLiteral("job.wav")), effects});
    std::vector<std::pair<int64_t, int64_t>> reports;
    const RenderJob::Result result =
        job.run([&](int64_t done, int64_t total) { reports.emplace_back(done, total); });
    ASSERT_EQ(result.status, RenderJob::Status::Finished) << result.error.description;

    const int64_t frames = 2 * kFormat.sampleRate;
    EXPECT_EQ(result.framesWritten, frames);
    // More than two reports means progress came block by block, not only at the start and the end.
    // Each report must carry the same total and a larger done count.
    ASSERT_GT(reports.size(), 2u);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].second, frames);
        if (i > 0) {
            EXPECT_GT(reports[i].first, reports[i - 1].first);
        }
    }
    EXPECT_EQ(reports.back().first, frames);

    AudioFormat format;
    const std::vector<float> rendered =
        test::readAll(m_dir.filePath(QStringLiteral("job.wav")), &format);
    EXPECT_EQ(format.sampleRate, kFormat.sampleRate);
    EXPECT_EQ(format.channels, kFormat.channels);
    EXPECT_EQ(rendered.size(), static_cast<std::size_t>(frames * kFormat.channels));

    // With nothing switched on the graph is transparent: the input comes out sample for sample.
    RenderJob flat({m_input.toStdString(), path(QStringLiteral("flat.wav")), StoredEffects{}});
    ASSERT_EQ(flat.run({}).status, RenderJob::Status::Finished);
    const std::vector<float> input = test::readAll(m_input);
    const std::vector<float> output = test::readAll(m_dir.filePath(QStringLiteral("flat.wav")));
    ASSERT_EQ(output.size(), input.size());
    float worst = 0.0f;
    for (std::size_t i = 0; i < input.size(); ++i)
        worst = std::max(worst, std::abs(output[i] - input[i]));
    // A limit of 1e-5 allows only float rounding, so any gain, filter or level change that is on
    // by default fails here.
    EXPECT_LT(worst, 1e-5f);
    EXPECT_NE(rendered, output) << "the effects changed nothing";
}

// The same render goes into an M4A when asked: AAC of the input's length and level.
TEST_F(RenderJobTest, RendersIntoM4aWhenAsked) {
    RenderJob job({m_input.toStdString(), path(QStringLiteral("out.m4a")), {}, AudioFileType::M4a});
    const RenderJob::Result result = job.run();
    ASSERT_EQ(result.status, RenderJob::Status::Finished) << result.error.description;
    EXPECT_EQ(result.framesWritten, 2 * kFormat.sampleRate);

    AudioError error;
    const auto file = AudioFile::open(path(QStringLiteral("out.m4a")), &error);
    ASSERT_TRUE(file) << error.description;
    EXPECT_EQ(file->processingFormat(), kFormat);
    // AAC works in frames of 1024 samples, so the decoded length is matched only to within one
    // such frame.
    EXPECT_NEAR(double(file->length()), 2 * kFormat.sampleRate, 1024);
    const std::vector<float> decoded = test::readAll(m_dir.filePath(QStringLiteral("out.m4a")));
    const std::vector<float> left = test::channel(decoded, 2, 0);
    // A sine with a peak of 0.25 has an RMS of 0.25/√2, about 0.177, so the encoded level must
    // stay near the input's.
    EXPECT_NEAR(test::rms(left), 0.25 / std::sqrt(2.0), 0.01);
}

// A cancel from another thread stops the render part-way and leaves neither the output nor the
// temporary file it was being written to.
TEST_F(RenderJobTest, CancelFromAnotherThreadLeavesNoFile) {
    RenderJob job({m_input.toStdString(), path(QStringLiteral("out.wav")), {}});
    int64_t lastDone = 0;
    int64_t total = 0;
    const RenderJob::Result result = job.run([&](int64_t done, int64_t frames) {
        lastDone = done;
        total = frames;
        // Only a report from the middle triggers the cancel, so the output is really part-written.
        // The cancel runs on its own thread but is joined before the callback returns, so the job
        // sees it before the next block.
        if (done > 0 && done < frames)
            std::thread([&] { job.cancel(); }).join();
    });
    EXPECT_EQ(result.status, RenderJob::Status::Cancelled);
    EXPECT_GT(lastDone, 0);
    EXPECT_LT(lastDone, total);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("in.wav")});

    // Cancelled before it starts: no output at all, and an existing file stays as it was.
    QFile existing(m_dir.filePath(QStringLiteral("out.wav")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    RenderJob early({m_input.toStdString(), path(QStringLiteral("out.wav")), {}});
    // Cancelled before run, the job returns Cancelled without touching the existing out.wav, whose
    // three bytes are read back below.
    early.cancel();
    EXPECT_EQ(early.run().status, RenderJob::Status::Cancelled);
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("old"));
}

TEST_F(RenderJobTest, FailuresSayWhichSideAndLeaveNothing) {
    const struct {
        const char* what;
        std::string input;
        std::string output;
        RenderJob::Status status;
    } cases[] = {
        {"missing input", path(QStringLiteral("none.wav")), path(QStringLiteral("out.wav")),
         RenderJob::Status::InputFailed},
        {"not audio", path(QStringLiteral("text.wav")), path(QStringLiteral("out.wav")),
         RenderJob::Status::InputFailed},
        {"output folder missing", m_input.toStdString(), path(QStringLiteral("no/out.wav")),
         RenderJob::Status::OutputFailed},
    };
    // Plain text under a .wav name, so opening the input fails because it is not audio, not
    // because it is missing.
    QFile text(m_dir.filePath(QStringLiteral("text.wav")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a sound");
    text.close();
    for (const auto& c : cases) {
        const RenderJob::Result result = RenderJob({c.input, c.output, {}}).run();
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_FALSE(result.error.description.empty()) << c.what;
        // The test wrote text.wav itself, so after each failure only in.wav and text.wav may
        // remain.
        EXPECT_EQ(entries(), (QStringList{QStringLiteral("in.wav"), QStringLiteral("text.wav")}))
            << c.what;
    }
}

} // namespace
} // namespace tonewell
