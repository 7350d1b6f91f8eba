/*
 * Runs the waveform command of the tonewell executable, which renders an input file as a PNG, then
 * checks the image and the folder. The fixture writes a two-second stereo 100 Hz tone that is loud
 * for one second and a quarter as loud for the next, so the lit height of a column shows which
 * half it came from. The tests cover sizes and time ranges, usage errors with exit status 2, and
 * inputs or outputs that fail with exit status 1. Each time they check that no stray or
 * half-written file is left in the test folder.
 */
#include "support/CliProcess.h"
#include "support/TestAudio.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace tonewell {
namespace {

using test::CliRun;

class WaveformCommandTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // One second loud, one second at a quarter of that.
        constexpr AudioFormat format{44100, 2};
        // Amplitudes are 0.8 then 0.2, so a quiet column drawn on the same scale is a quarter the
        // height of a loud one.
        std::vector<float> frames = test::sine(format, 1.0, 100.0, 0.8);
        const std::vector<float> quiet = test::sine(format, 1.0, 100.0, 0.2);
        frames.insert(frames.end(), quiet.begin(), quiet.end());
        test::writeWav(file(QStringLiteral("in.wav")), format, frames);
    }

    QString file(const QString& name) const { return m_dir.filePath(name); }

    CliRun run(const QStringList& args) {
        return test::runTonewell(file(QStringLiteral("home")), args);
    }

    /// Files in the test folder, hidden ones too (a temporary file left behind).
    QStringList files() const {
        // Lists only files, so the home folder the runs create stays out of the list. Sorting by
        // name lets two listings compare equal whatever order the files were made in.
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir m_dir;
};

// Counts the pixels in column x that are not fully transparent, which gives the height drawn
// there. The background is expected to have alpha 0.
int litRows(const QImage& image, int x) {
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        lit += qAlpha(image.pixel(x, y)) != 0 ? 1 : 0;
    return lit;
}

// The image has exactly the size asked for (1000 × 200 unless given), and --from/--to draw only
// their part, scaled to its own loudest column. Columns of whole periods of the tone are even.
TEST_F(WaveformCommandTest, DrawsThePartAskedForAtTheSizeAskedFor) {
    const QString out = file(QStringLiteral("out.png"));
    CliRun result = run({QStringLiteral("waveform"), file(QStringLiteral("in.wav")), out,
                         QStringLiteral("--width"), QStringLiteral("200"),
                         QStringLiteral("--height"), QStringLiteral("80")});
    ASSERT_EQ(result.status, 0) << result.err.toStdString();
    QImage image(out);
    ASSERT_EQ(image.size(), QSize(200, 80));
    // Column 50 of 200 falls 0.5 s into the file, in the loud second, and fills all 80 rows.
    // Column 150 falls at 1.5 s, where 0.2 / 0.8 × 80 = 20 rows.
    EXPECT_EQ(litRows(image, 50), 80);
    EXPECT_EQ(litRows(image, 150), 20);
    // Only the input and the image are there, so no temporary file is left beside out.png.
    EXPECT_EQ(files(), (QStringList{QStringLiteral("in.wav"), QStringLiteral("out.png")}));

    result = run({QStringLiteral("waveform"), file(QStringLiteral("in.wav")), out,
                  QStringLiteral("--from"), QStringLiteral("1.2"), QStringLiteral("--to"),
                  QStringLiteral("1.8"), QStringLiteral("--width"), QStringLiteral("60"),
                  QStringLiteral("--log"), QStringLiteral("--floor"), QStringLiteral("-60")});
    ASSERT_EQ(result.status, 0) << result.err.toStdString();
    ASSERT_TRUE(image.load(out));
    // With only --width given, the height falls back to 200. Each of the 60 columns covers 0.6 s /
    // 60 = 10 ms, one whole period of 100 Hz.
    EXPECT_EQ(image.size(), QSize(60, 200));
    // Both columns lie in the quiet second, yet they fill the full height, because this part is
    // scaled to its own loudest column.
    EXPECT_EQ(litRows(image, 5), 200);
    EXPECT_EQ(litRows(image, 55), 200);

    result = run({QStringLiteral("waveform"), file(QStringLiteral("in.wav")), out});
    ASSERT_EQ(result.status, 0) << result.err.toStdString();
    ASSERT_TRUE(image.load(out));
    // With no options the image is the default 1000 × 200.
    EXPECT_EQ(image.size(), QSize(1000, 200));
}

// Sizes, levels and times that make no sense are usage errors, and nothing is written.
TEST_F(WaveformCommandTest, RefusesBadOptionsWithUsageErrors) {
    const QString in = file(QStringLiteral("in.wav"));
    const QString out = file(QStringLiteral("out.png"));
    // Each case's text must appear on stderr. The refusals include --floor without --log, --to
    // equal to --from, and --from at exactly the 2 s length.
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{in, out, QStringLiteral("--width"), QStringLiteral("0")}, "--width needs"},
        {{in, out, QStringLiteral("--width"), QStringLiteral("-5")}, "--width needs"},
        {{in, out, QStringLiteral("--width"), QStringLiteral("1.5")}, "--width needs"},
        {{in, out, QStringLiteral("--height"), QStringLiteral("32769")}, "--height needs"},
        {{in, out, QStringLiteral("--height"), QStringLiteral("tall")}, "--height needs"},
        {{in, out, QStringLiteral("--height")}, "--height needs"},
        {{in, out, QStringLiteral("--floor"), QStringLiteral("-30")}, "--floor goes with --log"},
        {{in, out, QStringLiteral("--log"), QStringLiteral("--floor"), QStringLiteral("3")},
         "--floor needs"},
        {{in, out, QStringLiteral("--from"), QStringLiteral("1"), QStringLiteral("--to"),
          QStringLiteral("1")},
         "--to must come after --from"},
        {{in, out, QStringLiteral("--from"), QStringLiteral("-1")}, "--from needs"},
        {{in, out, QStringLiteral("--from"), QStringLiteral("2")}, "past the end"},
        {{in}, "give one input file and one output file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CliRun result = run(QStringList{QStringLiteral("waveform")} + c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(result.err.contains(QString::fromUtf8(c.says))) << result.err.toStdString();
        // Every refusal must begin with this command's usage line.
        EXPECT_TRUE(result.message().startsWith(QStringLiteral("usage: tonewell waveform")));
        // out.png never exists before these runs, so this check catches any file written before
        // the refusal.
        EXPECT_FALSE(QFile::exists(out));
    }
}

// A file that cannot be drawn: the debug log's lines, the cause, exit 1, and an image already at
// OUT is left as it was; nor is an image half written where OUT cannot be written.
TEST_F(WaveformCommandTest, UnreadableInputFailsAndLeavesNoImage) {
    const QString missing = file(QStringLiteral("missing.wav"));
    const QString empty = file(QStringLiteral("empty.wav"));
    // The temporary QFile closes at the end of the statement and leaves a zero-byte file.
    QFile(empty).open(QIODevice::WriteOnly);
    const QString text = file(QStringLiteral("notes.wav"));
    {
        QFile notes(text);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        for (int i = 0; i < 100; ++i)
            notes.write("These are meeting notes, not music.\n");
    }
    // A WAV cut inside its header.
    const QString truncated = file(QStringLiteral("truncated.wav"));
    {
        QFile whole(file(QStringLiteral("in.wav")));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QFile cut(truncated);
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        // Only the first 20 bytes of the fixture's valid file are copied.
        cut.write(whole.read(20));
    }
    const QString out = file(QStringLiteral("out.png"));
    {
        QFile previous(out);
        ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
        // Text in place of an image. It must still be the same, byte for byte, after each failed
        // run.
        previous.write("an older picture");
    }
    // The folder listing is taken here and compared after every failing run.
    const QStringList before = files();

    for (const QString& input : {missing, empty, text, truncated}) {
        SCOPED_TRACE(input.toStdString());
        const CliRun result = run({QStringLiteral("waveform"), input, out});
        EXPECT_EQ(result.status, 1);
        // Each input must produce two engine log lines on stderr, and the second must name the
        // file.
        EXPECT_TRUE(
            result.err.contains(QStringLiteral("[tonewell.engine] FDWaveformView could not load "
                                               "asset: AudioError(")))
            << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(
            QStringLiteral("[tonewell.engine] FDWaveformView failed to load URL: ") + input));
        EXPECT_TRUE(result.message().startsWith(
            QStringLiteral("tonewell: cannot draw the waveform of '%1': ").arg(input)))
            << result.message().toStdString();
        // No temporary file is left behind, and out.png keeps its old contents.
        EXPECT_EQ(files(), before);
        QFile previous(out);
        ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
        EXPECT_EQ(previous.readAll(), "an older picture");
    }

    // This folder does not exist, so the image cannot be written even though the input reads fine.
    const QString nowhere = file(QStringLiteral("no-such-folder/out.png"));
    const CliRun result =
        run({QStringLiteral("waveform"), file(QStringLiteral("in.wav")), nowhere});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(
        result.message().startsWith(QStringLiteral("tonewell: cannot write '%1'").arg(nowhere)))
        << result.message().toStdString();
    // The failed write leaves no partial image or temporary file in the test folder.
    EXPECT_EQ(files(), before);
}

} // namespace
} // namespace tonewell
