/*
 * Runs the tonewell executable's spectrum command and its play command against generated WAV
 * files, and checks the numbers they print. The one-shot command prints one level line followed by
 * 512 magnitude lines for the block at the time given by --at. Each check compares the level with
 * the silent value 0.3 or with the value worked out for a sine at 0.5, and compares the loudest
 * magnitude with the bin a 1 kHz tone falls in. The play tests drive a live process: one asks over
 * stdin for tab-separated answers, and the other reads the spectrum bar drawn on a terminal that
 * script(1) provides. Runs use a home folder inside the temporary directory each test makes.
 */
#include "support/CliProcess.h"
#include "support/TestAudio.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

class SpectrumCommandTest : public testing::Test {
protected:
    // Every path the tests use lies in this folder, so a test cannot go on without it.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    test::CliRun run(const QStringList& args) {
        // Runs in one test share this home folder, so settings carry between them, while separate
        // tests share nothing.
        return test::runTonewell(dir.filePath(QStringLiteral("home")), args);
    }

    /// Half a second of silence, then half a second of a 1 kHz sine at 0.5, mono at 48 kHz.
    QString silenceThenTone() {
        const QString path = dir.filePath(QStringLiteral("tone.wav"));
        // At 48 kHz mono, 24000 zero frames make the half second of silence. The tone is appended
        // after them, so it starts at 0.5 s.
        std::vector<float> frames(24000, 0.0f);
        const std::vector<float> tone = test::sine({48000, 1}, 0.5, 1000, 0.5);
        frames.insert(frames.end(), tone.begin(), tone.end());
        test::writeWav(path, {48000, 1}, frames);
        return path;
    }

    // Gives one value per non-empty output line, in order: the level first, then the magnitudes.
    static std::vector<double> numbers(const QString& out) {
        std::vector<double> values;
        for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts))
            values.push_back(line.toDouble());
        return values;
    }

    QTemporaryDir dir;
};

TEST_F(SpectrumCommandTest, PrintsTheLevelAndTheMagnitudesOfTheBlockAtATime) {
    const QString file = silenceThenTone();

    // Without --at the block at the start is read, and the start lies in the silence.
    const test::CliRun silent = run({QStringLiteral("spectrum"), file});
    ASSERT_EQ(silent.status, 0) << silent.err.toStdString();
    const std::vector<double> quiet = numbers(silent.out);
    // There are 513 lines: one level plus 512 magnitudes.
    ASSERT_EQ(quiet.size(), 513u);
    // 0.3 is the level printed for silence. The play test relies on this when it waits for a level
    // above 0.5.
    EXPECT_DOUBLE_EQ(quiet[0], 0.3);
    EXPECT_TRUE(std::all_of(quiet.begin() + 1, quiet.end(), [](double m) { return m == 0; }));

    const test::CliRun toned =
        run({QStringLiteral("spectrum"), file, QStringLiteral("--at"), QStringLiteral("0.6")});
    ASSERT_EQ(toned.status, 0) << toned.err.toStdString();
    const std::vector<double> loud = numbers(toned.out);
    ASSERT_EQ(loud.size(), 513u);
    // ms = 0.125 for a sine at 0.5.
    EXPECT_NEAR(loud[0], (10 * std::log10(0.125) + 40) / 133.33333 + 0.3, 2e-3);
    // The peak is indexed from the first magnitude, so index n is compared as bin n of a
    // 1024-point spectrum. At 48 kHz a bin is 46.875 Hz wide, and 1000 × 1024 / 48000 = 21.33
    // rounds to bin 21.
    const auto peak = std::max_element(loud.begin() + 1, loud.end()) - (loud.begin() + 1);
    EXPECT_EQ(peak, std::lround(1000 * 1024 / 48000.0));

    // The last few frames: the block is padded, not read past the end.
    const test::CliRun last =
        run({QStringLiteral("spectrum"), file, QStringLiteral("--at"), QStringLiteral("0.999")});
    ASSERT_EQ(last.status, 0) << last.err.toStdString();
    // At 0.999 s only 48 frames of the file remain, yet all 513 lines must still come out.
    EXPECT_EQ(numbers(last.out).size(), 513u);
}

TEST_F(SpectrumCommandTest, BadInputIsRefusedWithAReason) {
    const QString file = silenceThenTone();
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    const QString empty = dir.filePath(QStringLiteral("empty.wav"));
    {
        // The files are written inside a block so both QFile objects close before any command
        // reads them. The empty file is made by opening it and writing nothing.
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("these are not samples\n");
        QFile e(empty);
        ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    }
    const QString at = QStringLiteral("--at");
    struct Case {
        QStringList args;
        int status;
        const char* says;
    };
    // Each case gives the arguments after 'spectrum', the exit status expected and text stderr
    // must contain. Status 1 means a file that cannot be read; status 2 means a usage error, such
    // as 1.5 s on the one-second file or a second input file.
    const std::vector<Case> cases{
        {{dir.filePath(QStringLiteral("missing.wav"))}, 1, "missing.wav"},
        {{text}, 1, "notes.txt"},
        {{empty}, 1, "empty.wav"},
        {{file, at, QStringLiteral("1.5")}, 2, "past the end"},
        {{file, at, QStringLiteral("-1")}, 2, "--at"},
        {{file, at, QStringLiteral("soon")}, 2, "--at"},
        {{file, at}, 2, "--at"},
        {{}, 2, "usage"},
        {{file, file}, 2, "usage"},
        {{file, QStringLiteral("--from")}, 2, "unknown option"},
    };
    for (const Case& c : cases) {
        const test::CliRun result = run(QStringList{QStringLiteral("spectrum")} + c.args);
        EXPECT_EQ(result.status, c.status) << c.args.join(u' ').toStdString();
        // On a refusal stdout must stay empty, so no partial spectrum comes out before the error.
        EXPECT_TRUE(result.out.isEmpty()) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(result.err.contains(QString::fromLatin1(c.says)))
            << c.args.join(u' ').toStdString() << ": " << result.err.toStdString();
    }
}

TEST_F(SpectrumCommandTest, PlayAnswersWithTheLatestSpectrum) {
    const QString file = dir.filePath(QStringLiteral("play.wav"));
    test::writeWav(file, {44100, 2}, test::sine({44100, 2}, 5.0, 1000, 0.5));
    QProcess play;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TONEWELL_HOME"), dir.filePath(QStringLiteral("home")));
    // The null output lets the player run without a sound device. The process then stays up,
    // reading commands on stdin.
    env.insert(QStringLiteral("TONEWELL_AUDIO_OUTPUT"), QStringLiteral("null"));
    play.setProcessEnvironment(env);
    play.start(QStringLiteral(TONEWELL_BINARY_DIR "/src/app/tonewell"),
               {QStringLiteral("play"), file});
    ASSERT_TRUE(play.waitForStarted(5000));

    // Asked until a block of the tone has been heard; before that the circle is at rest.
    QStringList answer;
    QByteArray out;
    test::waitUntil(
        [&] {
            // Each round asks again, so the kept answer is the one for the block played most
            // recently.
            play.write("spectrum\n");
            play.waitForReadyRead(100);
            out += play.readAllStandardOutput();
            // Whole lines only: a long answer may arrive in pieces.
            for (const QByteArray& line : out.left(out.lastIndexOf('\n')).split('\n')) {
                const QStringList fields = QString::fromUtf8(line).split(u'\t');
                // A level above 0.5 excludes the silent 0.3 and accepts the tone's 0.532. The last
                // line that passes wins.
                if (fields.size() == 2 && fields[0].toDouble() > 0.5)
                    answer = fields;
            }
            return !answer.isEmpty();
        },
        10000);
    // quit ends the player. Closing stdin, and killing the process after ten seconds, keep a stuck
    // player from outliving the test.
    play.write("quit\n");
    play.closeWriteChannel();
    if (!play.waitForFinished(10000))
        play.kill();
    ASSERT_FALSE(answer.isEmpty())
        << out.left(400).toStdString() << play.readAllStandardError().toStdString();

    // The null output runs at 44.1 kHz.
    EXPECT_NEAR(answer[0].toDouble(), (10 * std::log10(0.125) + 40) / 133.33333 + 0.3, 5e-3);
    const QStringList fields = answer[1].split(u' ');
    // Here the second field holds the 512 magnitudes separated by spaces, without the level, so
    // the indices start at bin 0.
    ASSERT_EQ(fields.size(), 512);
    std::vector<double> magnitudes;
    for (const QString& field : fields)
        magnitudes.push_back(field.toDouble());
    const auto peak = std::max_element(magnitudes.begin(), magnitudes.end()) - magnitudes.begin();
    // 1000 × 1024 / 44100 = 23.22, so the peak should be at bin 23.
    EXPECT_EQ(peak, std::lround(1000 * 1024 / 44100.0));
}

TEST_F(SpectrumCommandTest, PlayOnATerminalShowsASpectrumBar) {
    const QString file = dir.filePath(QStringLiteral("bar.wav"));
    test::writeWav(file, {44100, 2}, test::sine({44100, 2}, 5.0, 1000, 0.5));
    // script(1) gives the command a terminal of its own.
    QProcess play;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TONEWELL_HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("TONEWELL_AUDIO_OUTPUT"), QStringLiteral("null"));
    env.insert(QStringLiteral("TONEWELL"), QStringLiteral(TONEWELL_BINARY_DIR "/src/app/tonewell"));
    env.insert(QStringLiteral("FILE"), file);
    play.setProcessEnvironment(env);
    // The quoted command is run by a shell that expands $TONEWELL and $FILE from the environment
    // set above, so no path has to be quoted into the string. The typescript goes to /dev/null.
    play.start(QStringLiteral("script"),
               {QStringLiteral("-qfec"), QStringLiteral("\"$TONEWELL\" play \"$FILE\""),
                QStringLiteral("/dev/null")});
    ASSERT_TRUE(play.waitForStarted(5000));

    // The bar sits between the level meter and the shuffle state; 1 kHz (bin 23) falls in
    // the ninth column, bins 23 to 31.
    static const QRegularExpression bar(
        QStringLiteral("\\]  \\[([ \u2581-\u2588]{16})\\]  shuffle"));
    QString out;
    QString columns;
    test::waitUntil(
        [&] {
            play.waitForReadyRead(100);
            out += QString::fromUtf8(play.readAllStandardOutput());
            // The capture is the 16 characters between the level meter's closing bracket and the
            // shuffle state: spaces or the block characters U+2581 to U+2588. A bar of spaces only
            // was drawn before the tone was heard, so it is skipped, and the last bar that is not
            // blank is kept.
            for (const auto& match : bar.globalMatch(out))
                if (match.captured(1).trimmed().size() > 0)
                    columns = match.captured(1);
            return !columns.isEmpty();
        },
        10000);
    // A single q keystroke ends the terminal player.
    play.write("q");
    if (!play.waitForFinished(10000))
        play.kill();
    ASSERT_FALSE(columns.isEmpty()) << out.right(400).toStdString();
    // The block characters rise in code point as they get taller, so max_element finds the tallest
    // column. The ninth column is index 8.
    const auto tallest = std::max_element(columns.begin(), columns.end()) - columns.begin();
    EXPECT_EQ(tallest, 8) << columns.toStdString();
}

} // namespace
} // namespace tonewell
