#include "platform/audio/file/AudioExportSession.h"
#include "support/TestAudio.h"
#include "trim/TrimExport.h"
#include "trim/TrimFixtures.h"

#include <QFile>
#include <QSignalSpy>
#include <cmath>
#include <taglib/mp4file.h>

namespace tonewell {
namespace {

using test::TrimFolders;

constexpr double kRate = 44100;

/// Correlation of `b` against `a` at the offsets around `aStart`; returns the offset (frames,
/// relative to aStart) where they match best.
int64_t bestLag(const std::vector<float>& a, int64_t aStart, const std::vector<float>& b,
                int64_t bStart, int64_t window, int64_t search) {
    int64_t best = 0;
    double bestScore = -1;
    for (int64_t lag = -search; lag <= search; ++lag) {
        double dot = 0;
        double energyA = 0;
        double energyB = 0;
        for (int64_t i = 0; i < window; ++i) {
            const double x = a[std::size_t(aStart + lag + i)];
            const double y = b[std::size_t(bStart + i)];
            dot += x * y;
            energyA += x * x;
            energyB += y * y;
        }
        const double score = dot / std::sqrt(energyA * energyB + 1e-20);
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

/// RMS of one channel over `seconds` ± 25 ms.
double levelAt(const std::vector<float>& mono, double seconds) {
    const auto first = std::size_t(std::max(0.0, (seconds - 0.025) * kRate));
    const auto count = std::size_t(0.05 * kRate);
    return test::rms(mono.data() + first, std::min(count, mono.size() - first));
}

class AudioExportTest : public testing::Test {
protected:
    /// Exports the plan's range of `source` as NAME.m4a and decodes channel 0 back.
    std::vector<float> exportAndDecode(const QString& source, const TrimPlan& plan,
                                       const QString& name = QStringLiteral("clip")) {
        AudioError error;
        auto session = AudioExportSession::create(source.toStdString(), &error);
        EXPECT_TRUE(session) << error.description;
        if (!session)
            return {};
        AudioExportSession::Request request;
        request.outputPath =
            (m_folders.music() + u'/' + name + QStringLiteral(".m4a")).toStdString();
        request.temporaryFolder = m_folders.documents().toStdString();
        request.start = plan.start;
        request.duration = plan.end - plan.start;
        request.ramps = plan.ramps;
        request.title = name.toStdString();
        EXPECT_EQ(session->run(request), AudioExportSession::Status::Completed)
            << session->error().description;
        AudioFormat format;
        const std::vector<float> frames =
            test::readAll(QString::fromStdString(request.outputPath), &format);
        EXPECT_EQ(format.sampleRate, kRate);
        return test::channel(frames, format.channels, 0);
    }

    TrimFolders m_folders;
};

// The whole-second range is cut exactly: the clip lines up with the source's 12 s on its first
// frame and with its 40 s on its last, by correlation, and is 28 s long to the frame.
TEST_F(AudioExportTest, CutsTheWholeSecondRangeExactly) {
    const QString source = m_folders.path(QStringLiteral("noise.flac"));
    ASSERT_TRUE(test::runTool(
        QStringLiteral("sox"),
        {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
         QStringLiteral("2"), source, QStringLiteral("synth"), QStringLiteral("45"),
         QStringLiteral("pinknoise"), QStringLiteral("vol"), QStringLiteral("0.5")}));
    const TrimPlan plan = planTrim(45, 12.7, 40.9, {});
    const std::vector<float> clip = exportAndDecode(source, plan);
    const std::vector<float> original = test::channel(test::readAll(source), 2, 0);

    EXPECT_EQ(int64_t(clip.size()), int64_t(28 * kRate));
    const int64_t window = 4096;
    EXPECT_EQ(bestLag(original, int64_t(12 * kRate), clip, 0, window, 300), 0);
    const int64_t tail = int64_t(clip.size()) - window;
    EXPECT_EQ(bestLag(original, int64_t(12 * kRate) + tail, clip, tail, window, 300), 0);
}

// Fades on a 10 s clip of a steady tone, read from the decoded envelope: a fade-in of 2 s ramps
// over 4 s, one of 3 s over 3 s, one of 6 s not at all; the ramp starts silent on the first
// frame; a 0.5 s fade-out ends silent on the last; the middle keeps its level.
TEST_F(AudioExportTest, RampsFollowTheFadeRules) {
    const QString source = m_folders.path(QStringLiteral("tone.wav"));
    constexpr AudioFormat format{kRate, 2};
    test::writeWav(source, format, test::sine(format, 10, 1000, 0.5));
    const double full = 0.5 / std::sqrt(2.0);

    struct Case {
        double fadeIn;
        double fadeOut;
        double rampSeconds; ///< 0: no fade-in
    };
    for (const Case& c : {Case{2, 0.5, 4}, Case{3, 0.5, 3}, Case{6, 0.5, 0}}) {
        SCOPED_TRACE(testing::Message() << "fade-in " << c.fadeIn);
        const TrimPlan plan = planTrim(10, 0, 10, {true, c.fadeIn, true, c.fadeOut});
        EXPECT_EQ(plan.fadeInDropped, c.rampSeconds == 0);
        const std::vector<float> clip =
            exportAndDecode(source, plan, QStringLiteral("fade%1").arg(c.fadeIn));
        ASSERT_EQ(int64_t(clip.size()), int64_t(10 * kRate));

        if (c.rampSeconds > 0) {
            EXPECT_LT(std::abs(clip.front()), 0.01);
            for (const double share : {0.25, 0.5, 0.75}) {
                EXPECT_NEAR(levelAt(clip, share * c.rampSeconds) / full, share, 0.05)
                    << "at " << share * c.rampSeconds << " s";
            }
            EXPECT_NEAR(levelAt(clip, c.rampSeconds + 0.2) / full, 1.0, 0.05);
        } else {
            EXPECT_NEAR(levelAt(clip, 0.1) / full, 1.0, 0.05);
        }
        EXPECT_NEAR(levelAt(clip, 7) / full, 1.0, 0.05);
        // The fade-out: half way at 9.75 s, silent on the last frames.
        EXPECT_NEAR(levelAt(clip, 9.75) / full, 0.5, 0.05);
        EXPECT_NEAR(levelAt(clip, 9.3) / full, 1.0, 0.05);
        EXPECT_LT(test::rms(clip.data() + clip.size() - 64, 64), 0.01);
    }
}

// The range and fades the export computes from the selection, as a table: whole seconds, the
// shift back from past the end, and the fade lengths against half the clip.
TEST(TrimPlanTest, RangeAndRampsFromTheSelection) {
    struct Case {
        double asset, start, end;
        TrimFades fades;
        double wantStart, wantEnd;
        std::vector<std::pair<double, double>> ramps; ///< start, duration
    };
    const Case cases[] = {
        {45, 12.7, 40.9, {}, 12, 40, {}},
        // Past the end: moved back to end at the end, keeping its length.
        {30, 25, 35, {}, 20, 30, {}},
        {30.5, 25.2, 35.2, {}, 20, 30, {}},
        {5, 0, 10, {}, 0, 5, {}},
        // Fade-in from the clip's first frame, twice its length while under half the clip.
        {60, 10.1, 20.1, {true, 2, false, 3}, 10, 20, {{10, 4}}},
        {60, 10.1, 20.1, {true, 3, false, 3}, 10, 20, {{10, 3}}},
        {60, 10.1, 20.1, {true, 6, false, 3}, 10, 20, {}},
        // A short fade-out stays, and ends on the clip's last frame.
        {60, 10, 20, {false, 3, true, 0.5}, 10, 20, {{19.5, 0.5}}},
        {60, 10, 20, {false, 3, true, 5}, 10, 20, {{15, 5}}},
        {60, 10, 20, {false, 3, true, 5.5}, 10, 20, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.asset << " s, " << c.start << " … " << c.end);
        const TrimPlan plan = planTrim(c.asset, c.start, c.end, c.fades);
        EXPECT_EQ(plan.start, c.wantStart);
        EXPECT_EQ(plan.end, c.wantEnd);
        ASSERT_EQ(plan.ramps.size(), c.ramps.size());
        for (std::size_t i = 0; i < c.ramps.size(); ++i) {
            EXPECT_DOUBLE_EQ(plan.ramps[i].start, c.ramps[i].first);
            EXPECT_DOUBLE_EQ(plan.ramps[i].duration, c.ramps[i].second);
        }
    }
}

// The clip's title is its name; artist, album and cover come from the source.
TEST_F(AudioExportTest, CarriesTheSourceTags) {
    const QString source = m_folders.path(QStringLiteral("tagged.mp3"));
    ASSERT_TRUE(test::runTool(QStringLiteral("ffmpeg"), {QStringLiteral("-v"),
                                                         QStringLiteral("error"),
                                                         QStringLiteral("-f"),
                                                         QStringLiteral("lavfi"),
                                                         QStringLiteral("-i"),
                                                         QStringLiteral("sine=d=6"),
                                                         QStringLiteral("-f"),
                                                         QStringLiteral("lavfi"),
                                                         QStringLiteral("-i"),
                                                         QStringLiteral("color=red:s=16x16:d=1"),
                                                         QStringLiteral("-frames:v"),
                                                         QStringLiteral("1"),
                                                         QStringLiteral("-map"),
                                                         QStringLiteral("0"),
                                                         QStringLiteral("-map"),
                                                         QStringLiteral("1"),
                                                         QStringLiteral("-c:v"),
                                                         QStringLiteral("png"),
                                                         QStringLiteral("-disposition:v"),
                                                         QStringLiteral("attached_pic"),
                                                         QStringLiteral("-metadata"),
                                                         QStringLiteral("artist=The Artist"),
                                                         QStringLiteral("-metadata"),
                                                         QStringLiteral("album=The Album"),
                                                         QStringLiteral("-metadata"),
                                                         QStringLiteral("title=Old"),
                                                         source}));
    exportAndDecode(source, planTrim(6, 0, 5, {}), QStringLiteral("Neue Töne"));

    TagLib::MP4::File file(
        QFile::encodeName(m_folders.music() + QStringLiteral("/Neue Töne.m4a")).constData());
    ASSERT_TRUE(file.isValid());
    EXPECT_EQ(file.tag()->title().to8Bit(true), "Neue Töne");
    EXPECT_EQ(file.tag()->artist().to8Bit(true), "The Artist");
    EXPECT_EQ(file.tag()->album().to8Bit(true), "The Album");
    const auto covers = file.tag()->item("covr").toCoverArtList();
    ASSERT_EQ(covers.size(), 1u);
    EXPECT_EQ(covers.front().format(), TagLib::MP4::CoverArt::PNG);
    EXPECT_TRUE(covers.front().data().startsWith(TagLib::ByteVector("\x89PNG", 4)));
}

// What the encoder gets: more than two channels mixed to stereo, rates above 48 kHz brought
// down to 48 kHz, mono kept mono at half the bit rate; the clip keeps its length and its tone.
TEST_F(AudioExportTest, ConvertsToWhatTheClipHolds) {
    struct Case {
        AudioFormat source;
        AudioFormat clip;
        int64_t bitRate;
    };
    for (const Case& c : {Case{{96000, 6}, {48000, 2}, 192000}, Case{{22050, 1}, {22050, 1}, 96000},
                          Case{{48000, 2}, {48000, 2}, 192000}}) {
        SCOPED_TRACE(testing::Message() << c.source.sampleRate << " Hz, " << c.source.channels);
        const QString source = m_folders.path(QStringLiteral("in.wav"));
        test::writeWav(source, c.source, test::sine(c.source, 3, 1000, 0.3));
        AudioError error;
        auto session = AudioExportSession::create(source.toStdString(), &error);
        ASSERT_TRUE(session) << error.description;
        EXPECT_EQ(session->outputFormat(), c.clip);
        EXPECT_EQ(session->outputBitRate(), c.bitRate);
        AudioExportSession::Request request;
        const QString output =
            m_folders.music() + QStringLiteral("/clip%1.m4a").arg(c.source.channels);
        request.outputPath = output.toStdString();
        request.temporaryFolder = m_folders.documents().toStdString();
        ASSERT_EQ(session->run(request), AudioExportSession::Status::Completed)
            << session->error().description;
        AudioFormat format;
        const std::vector<float> frames = test::readAll(output, &format);
        EXPECT_EQ(format, c.clip);
        EXPECT_EQ(int64_t(frames.size()), int64_t(3 * c.clip.sampleRate) * c.clip.channels);
        EXPECT_NEAR(
            test::toneFrequency(test::channel(frames, format.channels, 0), format.sampleRate), 1000,
            5);
    }
}

class AudioExportEndTest : public AudioExportTest {
protected:
    void SetUp() override {
        m_source = m_folders.path(QStringLiteral("long.wav"));
        constexpr AudioFormat format{kRate, 2};
        test::writeWav(m_source, format, test::sine(format, 60, 440, 0.5));
        AudioError error;
        m_session = AudioExportSession::create(m_source.toStdString(), &error);
        ASSERT_TRUE(m_session) << error.description;
        m_request.outputPath = (m_folders.music() + QStringLiteral("/Song.m4a")).toStdString();
        m_request.temporaryFolder = m_folders.documents().toStdString();
        m_request.title = "Song";
        m_request.duration = 20;
    }

    /// Nothing in "Music" but `kept`, and no temporary file beside it.
    void expectNothingLeft(const QStringList& kept = {}) {
        EXPECT_EQ(TrimFolders::entries(m_folders.music()), kept);
        EXPECT_EQ(TrimFolders::entries(m_folders.documents()),
                  QStringList{QStringLiteral("Music")});
    }

    QString m_source;
    std::unique_ptr<AudioExportSession> m_session;
    AudioExportSession::Request m_request;
};

// A cancel half way through ends the export cancelled and leaves nothing behind.
TEST_F(AudioExportEndTest, CancelLeavesNothing) {
    const auto status = m_session->run(m_request, [&](float progress) {
        if (progress >= 0.5f)
            m_session->cancel();
    });
    EXPECT_EQ(status, AudioExportSession::Status::Cancelled);
    expectNothingLeft();
}

// A file that takes the name while the clip is written is kept: the export fails as an
// existing name and its own file goes.
TEST_F(AudioExportEndTest, ANameTakenMeanwhileIsKept) {
    const QString taken = m_folders.music() + QStringLiteral("/Song.m4a");
    bool written = false;
    const auto status = m_session->run(m_request, [&](float) {
        if (written)
            return;
        QFile file(taken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("someone else's");
        written = true;
    });
    EXPECT_EQ(status, AudioExportSession::Status::Failed);
    EXPECT_EQ(m_session->failure(), AudioExportSession::Failure::FileAlreadyExists);
    QFile file(taken);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("someone else's"));
    expectNothingLeft({QStringLiteral("Song.m4a")});
}

// A source that is not audio gets no exporter: the log line and the cause.
TEST(TrimExportTest, ASourceThatIsNotAudioHasNoExporter) {
    TrimFolders folders;
    const QString source = folders.path(QStringLiteral("notes.mp3"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    test::LogCapture log;
    TrimExport exporter(folders.music(), folders.documents());
    QSignalSpy finished(&exporter, &TrimExport::finished);
    exporter.start(source, QStringLiteral("clip"), 0, 1, {});
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].value<TrimExport::Outcome>(), TrimExport::Outcome::NoExporter);
    const QStringList warnings = log.messages(QStringLiteral("tonewell.trim"), QtWarningMsg);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(u"cannot create AVAssetExportSession for asset "))
        << warnings[0].toStdString();
    EXPECT_TRUE(TrimFolders::entries(folders.music()).isEmpty());
}

// Names that would leave the music folder or not fit are refused; the check against the music
// folder ignores extensions and not case.
TEST(TrimExportTest, NamesAreCheckedAgainstTheFolder) {
    for (const QString& bad :
         {QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("../x"),
          QString(QChar(u'\0')) + u'x', QString(252, u'a'), QString(126, u'é')}) {
        EXPECT_TRUE(clipNameProblem(bad)) << bad.toStdString();
    }
    EXPECT_FALSE(clipNameProblem(QString(251, u'a')));

    TrimFolders folders;
    QFile file(folders.music() + QStringLiteral("/Song.mp3"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(musicFolderHasName(folders.music(), QStringLiteral("Song")));
    EXPECT_FALSE(musicFolderHasName(folders.music(), QStringLiteral("song")));
    EXPECT_FALSE(musicFolderHasName(folders.music(), QStringLiteral("Song.mp3")));
}

} // namespace
} // namespace tonewell
