/*
 * Drives the library commands of the tonewell executable, each run a separate process on one home
 * folder, and checks what they print and what persists between runs. Playlists, favourites, the
 * recent and most-played lists and equalizer presets are changed through the commands and read
 * back through list, show and similar commands, with the exact output text compared. One test
 * writes play records straight into the store with LibraryStore before any run. Another starts
 * three threads of runs at once to check that concurrent processes lose no change. A third locks
 * the store's file and folder to check that every change is refused while reads still work.
 */
#include "store/DirectoryManager.h"
#include "store/LibraryStore.h"
#include "store/persistence/StoreTestSupport.h"
#include "support/CliProcess.h"
#include "support/TestAudio.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace tonewell {
namespace {

using test::CliRun;

/// Runs the real executable, each run a new process on the same home folder.
class LibraryCommandsTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // All runs in a test share this home folder, so state carries from one command to the next.
    QString home() const { return dir.filePath(QStringLiteral("home")); }

    // Bare file names then name files in this folder, not in "Music".
    CliRun run(const QStringList& args) { return test::runTonewell(home(), args, {}, dir.path()); }

    /// Runs a command that must succeed and returns its output.
    QString ok(const QStringList& args) {
        const CliRun r = run(args);
        // Arguments are cut to 200 characters in the failure message, because one test passes a
        // name of 10000 characters.
        EXPECT_EQ(r.status, 0) << args.join(u' ').left(200).toStdString() << ": "
                               << r.err.toStdString();
        return r.out;
    }

    QString tone(const QString& name) {
        const QString path = dir.filePath(name);
        // A short 440 Hz stereo file, written into the test folder rather than the home folder.
        test::writeWav(path, {44100, 2}, test::sine({44100, 2}, 0.3, 440, 0.5));
        return path;
    }

    QTemporaryDir dir;
};

// Puts 'playlist' first, so each call reads as the subcommand and its arguments.
QStringList pl(std::initializer_list<QString> rest) {
    QStringList args{QStringLiteral("playlist")};
    for (const QString& arg : rest)
        args << arg;
    return args;
}

TEST_F(LibraryCommandsTest, PlaylistsPersistAcrossRuns) {
    ok(pl({QStringLiteral("create"), QStringLiteral("Road Trip")}));
    // The leading spaces and trailing newline are dropped, so this playlist is listed as 'Chill'.
    ok(pl({QStringLiteral("create"), QStringLiteral("  Chill\n")}));
    ok(pl({QStringLiteral("create"), QStringLiteral("Gym")}));
    // Each list line is the name, a tab and the song count, in creation order. An empty playlist
    // shows 'No Songs'.
    EXPECT_EQ(ok(pl({QStringLiteral("list")})),
              QStringLiteral("Road Trip\tNo Songs\nChill\tNo Songs\nGym\tNo Songs\n"));

    ok(pl({QStringLiteral("rename"), QStringLiteral("Chill"), QStringLiteral("Calm")}));
    ok(pl({QStringLiteral("delete"), QStringLiteral("Road Trip")}));
    // After the rename, Calm keeps Chill's place ahead of Gym.
    EXPECT_EQ(ok(pl({QStringLiteral("list")})), QStringLiteral("Calm\tNo Songs\nGym\tNo Songs\n"));

    // Refusals change nothing.
    const CliRun blank = run(pl({QStringLiteral("create"), QStringLiteral(" \t\n ")}));
    EXPECT_EQ(blank.status, 1);
    // A name made only of white space is refused with exit status 1.
    EXPECT_TRUE(blank.message().contains(QStringLiteral("white space"))) << blank.err.toStdString();
    const CliRun emptyRename =
        run(pl({QStringLiteral("rename"), QStringLiteral("Gym"), QString()}));
    EXPECT_EQ(emptyRename.status, 1);
    for (const QString& action : {QStringLiteral("delete"), QStringLiteral("show")}) {
        const CliRun unknown = run(pl({action, QStringLiteral("Road Trip")}));
        EXPECT_EQ(unknown.status, 1) << action.toStdString();
        // The message is compared whole, for both delete and show.
        EXPECT_EQ(unknown.message(), QStringLiteral("No playlist named 'Road Trip'"));
    }
    // None of the refused commands changed the list.
    EXPECT_EQ(ok(pl({QStringLiteral("list")})), QStringLiteral("Calm\tNo Songs\nGym\tNo Songs\n"));
}

TEST_F(LibraryCommandsTest, AddingTwiceReportsTheSongAlreadyThere) {
    const QString a = tone(QStringLiteral("a.wav"));
    const QString b = tone(QStringLiteral("b.wav"));
    const QString c = tone(QStringLiteral("c.wav"));
    ok(pl({QStringLiteral("create"), QStringLiteral("Mix")}));

    // Two files in one add give a single confirmation line.
    EXPECT_EQ(ok(pl({QStringLiteral("add"), QStringLiteral("Mix"), a, b})),
              QStringLiteral("Added to Playlist.\n"));
    // The added song is copied into home/data/Documents/Music.
    EXPECT_TRUE(QFile::exists(home() + QStringLiteral("/data/Documents/Music/a.wav")));
    EXPECT_EQ(ok(pl({QStringLiteral("list")})), QStringLiteral("Mix\t2 Songs\n"));

    // "a.wav" is already in the music folder, so the bare name is that file.
    ASSERT_TRUE(QFile::remove(a));
    // The output reports the duplicate, yet the status is 0 and c.wav is still added, as show then
    // confirms.
    EXPECT_EQ(ok(pl({QStringLiteral("add"), QStringLiteral("Mix"), QStringLiteral("a.wav"), c})),
              QStringLiteral("This song is already in your playlist.\n"));
    // Each show line is an index, the title and an empty third field.
    EXPECT_EQ(ok(pl({QStringLiteral("show"), QStringLiteral("Mix")})),
              QStringLiteral("0\ta.wav\t\n1\tb.wav\t\n2\tc.wav\t\n"));

    ok(pl({QStringLiteral("remove"), QStringLiteral("Mix"), QStringLiteral("b.wav")}));
    // The first column is not renumbered: c.wav keeps index 2 after b.wav goes.
    EXPECT_EQ(ok(pl({QStringLiteral("show"), QStringLiteral("Mix")})),
              QStringLiteral("0\ta.wav\t\n2\tc.wav\t\n"));
    // Removing a title that is no longer there fails with status 1.
    EXPECT_EQ(
        run(pl({QStringLiteral("remove"), QStringLiteral("Mix"), QStringLiteral("b.wav")})).status,
        1);

    // A file that cannot be imported stops the command before anything is added.
    const CliRun missing =
        run(pl({QStringLiteral("add"), QStringLiteral("Mix"), tone(QStringLiteral("d.wav")),
                dir.filePath(QStringLiteral("missing.wav"))}));
    // d.wav is valid but missing.wav is not. The later list still shows 2 songs, so d.wav was not
    // added either.
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.message().startsWith(QStringLiteral("tonewell: cannot import '") +
                                             dir.filePath(QStringLiteral("missing.wav"))))
        << missing.err.toStdString();
    const CliRun none = run(pl({QStringLiteral("add"), QStringLiteral("Mix")}));
    EXPECT_EQ(none.status, 1);
    // With no file named, the command exits with status 1 and this exact message.
    EXPECT_EQ(none.message(),
              QStringLiteral("Failed: Select at least one song to add to playlist."));
    EXPECT_EQ(ok(pl({QStringLiteral("list")})), QStringLiteral("Mix\t2 Songs\n"));
}

TEST_F(LibraryCommandsTest, FavouritesAddListRemove) {
    const QStringList fav{QStringLiteral("favourites")};
    // Each add confirms with one line, and list prints the titles in the order they were added.
    EXPECT_EQ(ok(fav + QStringList{QStringLiteral("add"), tone(QStringLiteral("x.wav"))}),
              QStringLiteral("Added to Favorites.\n"));
    EXPECT_EQ(ok(fav + QStringList{QStringLiteral("add"), tone(QStringLiteral("y.wav"))}),
              QStringLiteral("Added to Favorites.\n"));
    EXPECT_EQ(ok(fav + QStringList{QStringLiteral("list")}), QStringLiteral("x.wav\ny.wav\n"));

    EXPECT_EQ(ok(fav + QStringList{QStringLiteral("remove"), QStringLiteral("x.wav")}),
              QStringLiteral("Removed from Favorites.\n"));
    EXPECT_EQ(ok(fav + QStringList{QStringLiteral("list")}), QStringLiteral("y.wav\n"));
    const CliRun again = run(fav + QStringList{QStringLiteral("remove"), QStringLiteral("x.wav")});
    EXPECT_EQ(again.status, 1);
    // A second remove of the same title fails with status 1 and names the title.
    EXPECT_EQ(again.message(), QStringLiteral("No favourite titled 'x.wav'"));
}

TEST_F(LibraryCommandsTest, AwkwardNamesSurviveTheRoundTrip) {
    // The names contain both kinds of quote, percent signs that look like format placeholders,
    // non-ASCII UTF-8, and 10000 characters. Each must come back exactly as given.
    const QStringList awkward{
        QStringLiteral("He said \"hi\" and 'bye'"),
        QStringLiteral("100% %1 %s %n"),
        QString::fromUtf8("\xF0\x9F\x8E\xB5 Mix \xF0\x9F\x94\xA5"),
        QString(10000, u'x'),
    };
    QString expected;
    for (const QString& name : awkward) {
        ok(pl({QStringLiteral("create"), name}));
        expected += name + QStringLiteral("\tNo Songs\n");
    }
    EXPECT_EQ(ok(pl({QStringLiteral("list")})), expected);

    const QString song = tone(QStringLiteral("s.wav"));
    for (const QString& name : awkward) {
        // Each playlist gets the song, shows it at index 0, and is then renamed with '!' appended.
        ok(pl({QStringLiteral("add"), name, song}));
        EXPECT_EQ(ok(pl({QStringLiteral("show"), name})), QStringLiteral("0\ts.wav\t\n"))
            << name.left(40).toStdString();
        ok(pl({QStringLiteral("rename"), name, name + QStringLiteral("!")}));
    }
    expected.clear();
    // A playlist holding one song is listed as '1 Song', in the singular.
    for (const QString& name : awkward)
        expected += name + QStringLiteral("!\t1 Song\n");
    EXPECT_EQ(ok(pl({QStringLiteral("list")})), expected);
}

TEST_F(LibraryCommandsTest, DuplicateNamesMeanTheFirstInListOrder) {
    ok(pl({QStringLiteral("create"), QStringLiteral("Same")}));
    // Creating a second playlist with the same name is allowed.
    ok(pl({QStringLiteral("create"), QStringLiteral("Same")}));
    // The add goes to the first 'Same' in list order, which is the one that ends up with the song.
    ok(pl({QStringLiteral("add"), QStringLiteral("Same"), tone(QStringLiteral("t.wav"))}));
    EXPECT_EQ(ok(pl({QStringLiteral("list")})), QStringLiteral("Same\t1 Song\nSame\tNo Songs\n"));
    // Delete also takes the first match, leaving the empty one.
    ok(pl({QStringLiteral("delete"), QStringLiteral("Same")}));
    EXPECT_EQ(ok(pl({QStringLiteral("list")})), QStringLiteral("Same\tNo Songs\n"));
}

TEST_F(LibraryCommandsTest, RecentAndMostPlayedListWhatPlaybackRecorded) {
    {
        // Recorded the way the player records starts; the store is closed before the runs.
        const QString data = home() + QStringLiteral("/data");
        ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/Documents")));
        DirectoryManager directories(data + QStringLiteral("/Documents"));
        // The store is opened on the same database path the commands use, under the home's data
        // folder.
        LibraryStore store(data + QStringLiteral("/Tunebay-Migrated.sqlite"), &directories);
        // The second argument orders the entries, and recent is expected to list 'newer' before
        // 'older'.
        store.addRecentSong(QStringLiteral("older"), 0);
        store.addRecentSong(QStringLiteral("newer"), 1);
        // Start counts are 3, 4 and 6. Most-played is expected to list only six and four, with
        // their counts, highest first, so three is absent.
        const struct {
            const char* title;
            int starts;
        } counts[] = {{"three", 3}, {"four", 4}, {"six", 6}};
        for (const auto& c : counts)
            for (int i = 0; i < c.starts; ++i)
                store.incrementPlayCount(QString::fromUtf8(c.title));
    }
    EXPECT_EQ(ok({QStringLiteral("recent")}), QStringLiteral("newer\nolder\n"));
    EXPECT_EQ(ok({QStringLiteral("most-played")}), QStringLiteral("six\t6\nfour\t4\n"));
}

TEST_F(LibraryCommandsTest, ShellsChangingTheLibraryAtOnceLoseNothing) {
    ok(pl({QStringLiteral("create"), QStringLiteral("Mix")}));
    // Three shells of ten songs each, so 30 titles are expected in the playlist and in favourites.
    constexpr int shells = 3;
    constexpr int songsEach = 10;
    QStringList files[shells];
    QStringList titles;
    for (int s = 0; s < shells; ++s) {
        for (int i = 0; i < songsEach; ++i) {
            const QString name = QStringLiteral("s%1-%2.wav").arg(s).arg(i);
            // Every file is written before any thread starts, so the threads only run commands.
            files[s] << tone(name);
            titles << name;
        }
    }
    // Each shell adds its songs to the playlist and to the favourites, one command at a time.
    std::vector<std::thread> running;
    for (int s = 0; s < shells; ++s) {
        // Each thread reads only its own entry of files, so sharing the array by reference needs
        // no lock.
        running.emplace_back([this, &files, s] {
            for (const QString& file : files[s]) {
                // Every run is a separate process, so the three threads give three processes
                // changing the same store at once.
                const CliRun added = run(pl({QStringLiteral("add"), QStringLiteral("Mix"), file}));
                EXPECT_EQ(added.status, 0) << added.err.toStdString();
                EXPECT_EQ(added.out, QStringLiteral("Added to Playlist.\n"));
                const CliRun favourite =
                    run({QStringLiteral("favourites"), QStringLiteral("add"), file});
                EXPECT_EQ(favourite.status, 0) << favourite.err.toStdString();
            }
        });
    }
    // All runs finish before the results are read.
    for (std::thread& shell : running)
        shell.join();

    QStringList shown;
    // Field 1 of each show line is the title.
    for (const QString& line :
         ok(pl({QStringLiteral("show"), QStringLiteral("Mix")})).split(u'\n', Qt::SkipEmptyParts))
        shown << line.section(u'\t', 1, 1);
    QStringList favourites =
        ok({QStringLiteral("favourites"), QStringLiteral("list")}).split(u'\n', Qt::SkipEmptyParts);
    // Sorting removes the order, which depends on how the shells interleaved, so only the sets of
    // titles must match.
    titles.sort();
    shown.sort();
    favourites.sort();
    EXPECT_EQ(shown, titles);
    EXPECT_EQ(favourites, titles);
}

TEST_F(LibraryCommandsTest, AReadOnlyLibraryIsShownAndChangesAreRefused) {
    ok(pl({QStringLiteral("create"), QStringLiteral("Mix")}));
    ok(pl({QStringLiteral("add"), QStringLiteral("Mix"), tone(QStringLiteral("a.wav"))}));
    ok({QStringLiteral("favourites"), QStringLiteral("add"), tone(QStringLiteral("b.wav"))});
    const QString c = tone(QStringLiteral("c.wav"));
    // Setting band 0 to 3 and saving two presets gives eq rename, delete and swap something to act
    // on.
    ok({QStringLiteral("eq"), QStringLiteral("band"), QStringLiteral("0"), QStringLiteral("3")});
    ok({QStringLiteral("eq"), QStringLiteral("save"), QStringLiteral("One")});
    ok({QStringLiteral("eq"), QStringLiteral("save"), QStringLiteral("Two")});
    // The preset listing is kept to compare with after the refused changes.
    const QString presets = ok({QStringLiteral("eq"), QStringLiteral("show")});

    const QString data = home() + QStringLiteral("/data");
    // Both the database file and its folder are locked. The test skips where either cannot be made
    // to refuse changes.
    test::LockedFolder file(data + QStringLiteral("/Tunebay-Migrated.sqlite"));
    test::LockedFolder folder(data);
    if (!file.works() || !folder.works())
        GTEST_SKIP() << "cannot make the library's file and folder refuse changes here";

    const auto unchanged = [&] {
        // Reads must still succeed and return what was there before the lock.
        EXPECT_EQ(ok(pl({QStringLiteral("list")})), QStringLiteral("Mix\t1 Song\n"));
        EXPECT_EQ(ok(pl({QStringLiteral("show"), QStringLiteral("Mix")})),
                  QStringLiteral("0\ta.wav\t\n"));
        EXPECT_EQ(ok({QStringLiteral("favourites"), QStringLiteral("list")}),
                  QStringLiteral("b.wav\n"));
        EXPECT_EQ(ok({QStringLiteral("eq"), QStringLiteral("show")}), presets);
    };
    unchanged();
    // Every command in this list would change the library: its playlists, favourites, presets or
    // files.
    const QList<QStringList> changes{
        pl({QStringLiteral("create"), QStringLiteral("New")}),
        pl({QStringLiteral("rename"), QStringLiteral("Mix"), QStringLiteral("Other")}),
        pl({QStringLiteral("delete"), QStringLiteral("Mix")}),
        pl({QStringLiteral("add"), QStringLiteral("Mix"), c}),
        pl({QStringLiteral("remove"), QStringLiteral("Mix"), QStringLiteral("a.wav")}),
        {QStringLiteral("favourites"), QStringLiteral("add"), c},
        {QStringLiteral("favourites"), QStringLiteral("remove"), QStringLiteral("b.wav")},
        {QStringLiteral("eq"), QStringLiteral("save"), QStringLiteral("Three")},
        {QStringLiteral("eq"), QStringLiteral("rename"), QStringLiteral("0"),
         QStringLiteral("Uno")},
        {QStringLiteral("eq"), QStringLiteral("delete"), QStringLiteral("1")},
        {QStringLiteral("eq"), QStringLiteral("swap"), QStringLiteral("0"), QStringLiteral("1")},
        {QStringLiteral("files"), QStringLiteral("delete"), QStringLiteral("a.wav")},
    };
    for (const QStringList& args : changes) {
        const CliRun refused = run(args);
        EXPECT_EQ(refused.status, 1) << args.join(u' ').toStdString();
        EXPECT_TRUE(refused.message().contains(QStringLiteral("the library is read-only")))
            << refused.err.toStdString();
        // A refused change prints nothing on stdout.
        EXPECT_TRUE(refused.out.isEmpty()) << refused.out.toStdString();
    }
    unchanged();
    // c.wav was not copied into the music folder, and files delete left a.wav in place.
    EXPECT_FALSE(QFile::exists(data + QStringLiteral("/Documents/Music/c.wav")));
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("/Documents/Music/a.wav")));
}

TEST_F(LibraryCommandsTest, HelpAndUsage) {
    for (const QString& command : {QStringLiteral("playlist"), QStringLiteral("favourites"),
                                   QStringLiteral("recent"), QStringLiteral("most-played")}) {
        // --help exits with status 0 and prints a usage text naming the command.
        const CliRun help = run({command, QStringLiteral("--help")});
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: tonewell ") + command))
            << help.out.toStdString();
    }
    // A missing or unknown subcommand, a missing argument or an extra argument is a usage error
    // with status 2.
    const QList<QStringList> usage{
        {QStringLiteral("playlist")},
        {QStringLiteral("playlist"), QStringLiteral("bogus")},
        {QStringLiteral("playlist"), QStringLiteral("rename"), QStringLiteral("only-one")},
        {QStringLiteral("playlist"), QStringLiteral("create")},
        {QStringLiteral("favourites"), QStringLiteral("add")},
        {QStringLiteral("recent"), QStringLiteral("extra")},
    };
    for (const QStringList& args : usage)
        EXPECT_EQ(run(args).status, 2) << args.join(u' ').toStdString();
}

} // namespace
} // namespace tonewell
