/*
 * Runs the tonewell command line as a separate process against a library named by
 * TONEWELL_MUSIC_LIBRARY. The library holds one plain FLAC, one encrypted M4A and an M3U with a
 * cloud URL and a local entry. It checks the exact text and exit status of scan, songs, albums,
 * search and play, and the error for an unreadable library.
 */
#include "MediaFixtures.h"
#include "support/CliProcess.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

using test::runTonewell;

class LibraryCommandTest : public ::testing::Test {
protected:
    // Set before each test and cleared in TearDown so the variable does not leak into other tests.
    void SetUp() override {
        const QString music = dir.filePath(QStringLiteral("Music"));
        qputenv("TONEWELL_MUSIC_LIBRARY", QFile::encodeName(music));
        test::writeTone(music + QStringLiteral("/a/open.flac"));
        test::tagFile(music + QStringLiteral("/a/open.flac"), QStringLiteral("Élan Vital"),
                      QStringLiteral("Ann"), QStringLiteral("First"), 1);
        test::writeTone(music + QStringLiteral("/a/locked.m4a"));
        test::tagFile(music + QStringLiteral("/a/locked.m4a"), QStringLiteral("Locked"),
                      QStringLiteral("Ann"), QStringLiteral("First"), 2);
        test::markSampleEntryEncrypted(music + QStringLiteral("/a/locked.m4a"));
        // Port 9 on the loopback address is used so the cloud song's playback fails.
        test::writeText(music + QStringLiteral("/mix.m3u"),
                        "#EXTINF:10,Far Guy - Far Song\nhttp://127.0.0.1:9/far.mp3\na/open.flac\n");
    }
    void TearDown() override { qunsetenv("TONEWELL_MUSIC_LIBRARY"); }
    QString home() const { return dir.filePath(QStringLiteral("home")); }

    QTemporaryDir dir;
};

TEST_F(LibraryCommandTest, scanCountsAndListsShowEachKindOfSong) {
    const test::CliRun scan =
        runTonewell(home(), {QStringLiteral("library"), QStringLiteral("scan")});
    ASSERT_EQ(scan.status, 0) << scan.err.toStdString();
    // Songs and added count the two files. The cloud entry is counted apart, along with protected
    // and playlists.
    EXPECT_TRUE(scan.out.contains(QStringLiteral("songs 2\nadded 2\n"))) << scan.out.toStdString();
    EXPECT_TRUE(scan.out.contains(QStringLiteral("protected 1\ncloud 1\nplaylists 1\n")));

    const test::CliRun songs =
        runTonewell(home(), {QStringLiteral("library"), QStringLiteral("songs")});
    // Each line has title, artist, album, mm:ss and kind, tab separated and ordered by title. The
    // cloud song has no album, and 00:10 comes from its EXTINF of 10 seconds.
    EXPECT_EQ(songs.out, QStringLiteral("Élan Vital\tAnn\tFirst\t00:00\tfile\n"
                                        "Far Song\tFar Guy\t\t00:10\tcloud\n"
                                        "Locked\tAnn\tFirst\t00:00\tprotected\n"));
    const test::CliRun albums =
        runTonewell(home(), {QStringLiteral("library"), QStringLiteral("albums")});
    // The cloud song's empty album name forms its own album with one song, sorted first.
    EXPECT_EQ(albums.out, QStringLiteral("\t1\nFirst\t2\n"));

    const test::CliRun search = runTonewell(
        home(), {QStringLiteral("library"), QStringLiteral("search"), QStringLiteral("ELAN")});
    // Search ignores case and accents, so "ELAN" finds "Élan Vital".
    EXPECT_EQ(search.out, QStringLiteral("Élan Vital\tAnn\tFirst\t00:00\tfile\n"));
}

TEST_F(LibraryCommandTest, playTakesLocalSongsThroughTheEffectsAndExplainsTheOthers) {
    struct Case {
        QString title;
        int status;
        QString said;
    } cases[] = {
        {QStringLiteral("Élan Vital"), 0, QStringLiteral("Playing Élan Vital with effects")},
        {QStringLiteral("Locked"), 1, QStringLiteral("Copyright Restriction: You cannot apply")},
        {QStringLiteral("Nowhere"), 1,
         QStringLiteral("Unable to Play: Please add the song to your music library first")},
        // Nothing answers on port 9: the system player says why.
        {QStringLiteral("Far Song"), 1, QStringLiteral("cannot play 'Far Song'")},
    };
    for (const Case& c : cases) {
        const test::CliRun run =
            runTonewell(home(), {QStringLiteral("library"), QStringLiteral("play"), c.title});
        EXPECT_EQ(run.status, c.status) << c.title.toStdString() << run.err.toStdString();
        // Messages may go to either stream, so both are searched.
        EXPECT_TRUE((run.out + run.err).contains(c.said))
            << c.title.toStdString() << ": " << (run.out + run.err).toStdString();
    }
}

TEST_F(LibraryCommandTest, unreadableLibraryNamesTheFoldersTried) {
    // A colon separates folders. The error lists each one tried on its own line, indented by two
    // spaces.
    qputenv("TONEWELL_MUSIC_LIBRARY", "/nonexistent/one:/nonexistent/two");
    const test::CliRun run =
        runTonewell(home(), {QStringLiteral("library"), QStringLiteral("songs")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("  /nonexistent/one\n  /nonexistent/two\n")))
        << run.err.toStdString();
}

} // namespace
} // namespace tonewell
