/*
 * Runs the tonewell executable's radio subcommand as a child process against a FakeRadioBrowser,
 * which it reaches through two environment variables set in SetUp. Each run shares the test's
 * temporary home, so settings and saved lists carry over from one command to the next. The tests
 * check exit status, the tab-separated station lines on stdout and the messages on stderr. The
 * play test instead drives a long-running process over stdin, streams from a FakeIcecast server
 * and analyses the WAV file it wrote.
 */
#include "platform/stream/FakeIcecast.h"
#include "radio/FakeRadioBrowser.h"
#include "support/CliProcess.h"
#include "support/TestAudio.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

class RadioCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server member already exists when SetUp runs, and the child process inherits these
        // variables.
        qputenv("TONEWELL_RADIO_BROWSER_URL", server.url().toUtf8());
        qputenv("TONEWELL_GEO_URL", server.url().toUtf8());
    }
    void TearDown() override {
        qunsetenv("TONEWELL_RADIO_BROWSER_URL");
        qunsetenv("TONEWELL_GEO_URL");
    }
    test::CliRun radio(const QStringList& args) {
        // Passing the test's home makes later runs see what earlier runs stored.
        return test::runTonewell(home.path(), QStringList{QStringLiteral("radio")} + args);
    }

    QTemporaryDir home;
    test::FakeRadioBrowser server;
};

TEST_F(RadioCommandTest, listsOneStationALineAndTheSavedListWhenOffline) {
    const test::CliRun top = radio({QStringLiteral("top-voted")});
    ASSERT_EQ(top.status, 0) << top.err.toStdString();
    const QStringList lines = top.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 20);
    // Columns: name, country, codec with bit rate, and station uuid.
    EXPECT_EQ(lines.first(), QStringLiteral("Top Voted 1\tThe United States Of America\tMP3 "
                                            "192kbps\t00000000-0000-4000-8000-000000000010"));

    const test::CliRun search = radio({QStringLiteral("search"), QStringLiteral("Rock & Roll #1")});
    ASSERT_EQ(search.status, 0) << search.err.toStdString();
    EXPECT_TRUE(search.out.startsWith(u"Rock & Roll #1 Radio\t")) << search.out.toStdString();

    server.stop();
    const test::CliRun offline = radio({QStringLiteral("top-voted")});
    EXPECT_EQ(offline.status, 0);
    // Offline, the saved list is printed unchanged with status 0, and stderr says it is saved.
    EXPECT_EQ(offline.out, top.out);
    EXPECT_TRUE(offline.err.contains(u"saved")) << offline.err.toStdString();

    const test::CliRun nothing = radio({QStringLiteral("top-clicked")});
    // Nothing saved and no network gives status 1 and no output.
    EXPECT_EQ(nothing.status, 1);
    EXPECT_TRUE(nothing.out.isEmpty());
    EXPECT_TRUE(nothing.message().startsWith(u"tonewell radio: could not get the stations"));
}

TEST_F(RadioCommandTest, countryIsUSUntilDetectedAndNamesAreCleaned) {
    const test::CliRun first = radio({QStringLiteral("country")});
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.startsWith(u"US Station 1\t"));
    const test::CliRun second = radio({QStringLiteral("country")});
    // The first run stored the detected country, so the second uses it.
    EXPECT_TRUE(second.out.startsWith(u"DE Station 1\t")) << second.out.toStdString();
    // Given in lower case, the code still selects the French list.
    const test::CliRun french = radio({QStringLiteral("country"), QStringLiteral("fr")});
    EXPECT_TRUE(french.out.startsWith(u"FR Station 1\t"));

    server.setMode(QStringLiteral("long-name"));
    const test::CliRun longName = radio({QStringLiteral("top-clicked")});
    ASSERT_EQ(longName.status, 0);
    // The 10000-character name is printed in full, not cut short.
    EXPECT_EQ(longName.out.split(u'\t').first().size(), 10000);
}

TEST_F(RadioCommandTest, badUsageSaysHowAndBadAddressesAreRefused) {
    struct Case {
        QStringList args;
        int status;
    };
    // Status 2 marks usage errors; favourites and recent only read the local store and succeed
    // even when it is empty.
    const Case cases[] = {
        {{}, 2},
        {{QStringLiteral("bogus")}, 2},
        {{QStringLiteral("search")}, 2},
        {{QStringLiteral("search"), QStringLiteral("  ")}, 2},
        {{QStringLiteral("country"), QStringLiteral("DE"), QStringLiteral("FR")}, 2},
        {{QStringLiteral("favourites")}, 0},
        {{QStringLiteral("recent")}, 0},
    };
    for (const Case& c : cases) {
        const test::CliRun run = radio(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.join(u' ').toStdString();
    }
    // A file address is refused, and the message names the variable; TearDown removes it again.
    qputenv("TONEWELL_RADIO_BROWSER_URL", "file:///etc");
    const test::CliRun refused = radio({QStringLiteral("top-voted")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains(u"TONEWELL_RADIO_BROWSER_URL")) << refused.err.toStdString();
}

TEST_F(RadioCommandTest, playBuffersPlaysFollowsTheStreamTitleAndTakesCommands) {
    test::FakeIcecast stream;
    // Makes the directory's stations point at the fake Icecast stream; percent-encoding keeps the
    // URL intact inside the control value.
    server.control(QStringLiteral("stream=") + QString::fromLatin1(QUrl::toPercentEncoding(
                                                   stream.url(QStringLiteral("/stream.mp3")))));
    const QString heard = home.filePath(QStringLiteral("heard.wav"));
    QProcess play;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TONEWELL_HOME"), home.path());
    // Sends the output to a WAV file instead of a sound device, so the heard audio can be checked.
    env.insert(QStringLiteral("TONEWELL_AUDIO_OUTPUT"), QStringLiteral("wav:") + heard);
    play.setProcessEnvironment(env);
    play.start(QStringLiteral(TONEWELL_BINARY_DIR "/src/app/tonewell"),
               {QStringLiteral("radio"), QStringLiteral("play"), QStringLiteral("Jazz Lounge")});
    ASSERT_TRUE(play.waitForStarted(5000));
    QString out;
    // Polls stdout in 100 ms steps, adding to out, until the given text appears as a whole line or
    // 20 s pass.
    const auto waitFor = [&](const QString& line) {
        return test::waitUntil(
            [&] {
                play.waitForReadyRead(100);
                out += QString::fromUtf8(play.readAllStandardOutput());
                return out.split(u'\n').contains(line);
            },
            20000);
    };

    ASSERT_TRUE(waitFor(QStringLiteral("title\tFirst Song")))
        << out.toStdString() << play.readAllStandardError().toStdString();
    ASSERT_TRUE(waitFor(QStringLiteral("playing"))) << out.toStdString();
    const QStringList lines = out.split(u'\n');
    // The first line names the station and its subtitle.
    EXPECT_EQ(lines.first(), QStringLiteral("station\tJazz Lounge\tGermany | 64kbps"));
    EXPECT_LT(lines.indexOf(QStringLiteral("buffering")), lines.indexOf(QStringLiteral("playing")))
        << out.toStdString();
    // Needed because indexOf returns -1 for a missing line, which would also pass the ordering
    // check above.
    EXPECT_GE(lines.indexOf(QStringLiteral("buffering")), 0) << out.toStdString();

    // The fake stream changes the title it sends in its metadata.
    stream.control(QStringLiteral("title=Second%20Song"));
    EXPECT_TRUE(waitFor(QStringLiteral("title\tSecond Song"))) << out.toStdString();
    play.write("status\n");
    EXPECT_TRUE(waitFor(QStringLiteral("playing\tJazz Lounge\tSecond Song"))) << out.toStdString();

    play.write("quit\n");
    const bool finished = play.waitForFinished(10000);
    // Kills the process so a hung command cannot outlive the test.
    if (!finished)
        play.kill();
    ASSERT_TRUE(finished) << "quit did not end the command";
    EXPECT_EQ(play.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(play.exitCode(), 0) << play.readAllStandardError().toStdString();
    // What was heard is the station's tone.
    AudioFormat format;
    const std::vector<float> frames = test::readAll(heard, &format);
    ASSERT_GT(frames.size(), 0u);
    // Channel 0 carries the 440 Hz tone the fake stream plays, within 5 Hz.
    EXPECT_NEAR(test::toneFrequency(test::channel(frames, format.channels, 0), format.sampleRate),
                440.0, 5.0);
}

TEST_F(RadioCommandTest, playSaysWhichStationItCannotFindAndPlaysNothing) {
    // A name and a uuid are both checked, and neither exists anywhere.
    for (const QString& wanted : {QStringLiteral("No Such Station"),
                                  QStringLiteral("00000000-0000-4000-8000-999999999999")}) {
        SCOPED_TRACE(wanted.toStdString());
        const test::CliRun run = radio({QStringLiteral("play"), wanted});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_EQ(run.message(), QStringLiteral("tonewell radio: no station named '") + wanted +
                                     QStringLiteral("' in the directory, the favourites or the "
                                                    "recent stations"));
    }
}

} // namespace
} // namespace tonewell
