/*
 * Runs `tonewell downloads` through runTonewell on a temporary home, feeding it one command per
 * line on standard input. Each test then compares the output line by line, the exit status, and
 * what stays in Music. song writes a WAV outside Music for import to bring in. The second test
 * plants bytes that are not audio straight into Music under an .mp3 name, as a download would
 * leave them.
 */
#include "support/CliProcess.h"
#include "support/TestAudio.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

/// `tonewell downloads` fed lines on standard input, on a home of its own.
class DownloadsCommandTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }
    // The command's Music folder lives under data/Documents in the given home.
    QString music() const { return home.filePath(QStringLiteral("data/Documents/Music")); }
    QString song(const QString& name) const {
        // Written in the home, outside Music, so only the import command brings it in.
        const QString path = home.filePath(name);
        test::writeWav(path, {44100, 2}, test::sine({44100, 2}, 1.5, 440, 0.2));
        return path;
    }
    QTemporaryDir home;
};

// Each command prints exactly one line, and the list after quit prints nothing, so input after
// quit is not read.
TEST_F(DownloadsCommandTest, EachLineAnswersWithWhatTheScreenShows) {
    const QString a = song(QStringLiteral("a.wav"));
    const test::CliRun run = test::runTonewell(
        home.path(), {QStringLiteral("downloads")},
        QStringLiteral("list\nimport %1\nlist\nget /Music/x.mp3\ncancel x.mp3\nplay a.wav\n"
                       "delete a.wav\nplay nothing.wav\nquit\nlist\n")
            .arg(a)
            .toUtf8());
    // The final empty entry comes from splitting output that ends in a newline.
    EXPECT_EQ(run.out.split(u'\n'),
              (QStringList{
                  QStringLiteral("No files yet. Import some, or drop them here."),
                  QStringLiteral("Imported a.wav"),
                  QStringLiteral("a.wav\t 0: 1\t0.50mb"),
                  QStringLiteral("error: not signed in to Dropbox; sign in with: tonewell "
                                 "dropbox login"),
                  QStringLiteral("error: no download named x.mp3"),
                  QStringLiteral("Playing a.wav"),
                  QStringLiteral("error: Cannot delete song while it is playing."),
                  QStringLiteral("error: no file named nothing.wav"),
                  QString(),
              }))
        << run.err.toStdString();
    // A refused command does not stop later ones, but it leaves the run with status 1.
    EXPECT_EQ(run.status, 1) << "a refused command fails the run";
    // The delete refused while a.wav plays leaves the file in Music.
    EXPECT_TRUE(QFile::exists(music() + QStringLiteral("/a.wav")));
}

TEST_F(DownloadsCommandTest,
       AFileThatIsNotAudioUnderAnAudioNameIsListedAndPlayingItLogsTheEnginesLines) {
    // As a download leaves it: the bytes land whatever they are.
    ASSERT_TRUE(QDir().mkpath(music()));
    QFile fake(music() + QStringLiteral("/fake.mp3"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("this is no song");
    fake.close();
    const QString b = song(QStringLiteral("b.wav"));

    const test::CliRun run =
        test::runTonewell(home.path(), {QStringLiteral("downloads")},
                          QStringLiteral("list\nplay fake.mp3\nimport %1\nwait\n"
                                         // b.wav plays on when fake.mp3 fails after it, and
                                         // fake.mp3 is not the song that plays.
                                         "play b.wav\nplay fake.mp3\ndelete fake.mp3\n")
                              .arg(b)
                              .toUtf8());
    // fake.mp3 is listed with zero figures and cannot be played. Yet delete still removes it while
    // b.wav plays, because it is not the playing song.
    EXPECT_EQ(run.out.split(u'\n'),
              (QStringList{
                  QStringLiteral("fake.mp3\t 0: 0\t0.00mb"),
                  QStringLiteral("error: cannot play fake.mp3"), QStringLiteral("Imported b.wav"),
                  QStringLiteral("b.wav\t 0: 1\t0.50mb"), QStringLiteral("fake.mp3\t 0: 0\t0.00mb"),
                  QStringLiteral("Playing b.wav"), QStringLiteral("error: cannot play fake.mp3"),
                  QStringLiteral("Deleted fake.mp3"), QString()}))
        << run.err.toStdString();
    // Standard output says only "cannot play". The engine's reason goes to standard error under
    // the tonewell.engine category, which is checked here.
    EXPECT_TRUE(run.err.contains(QStringLiteral("[tonewell.engine] Error reading the audio file: "
                                                "Not a recognised audio file: ")))
        << run.err.toStdString();
}

} // namespace
} // namespace tonewell
