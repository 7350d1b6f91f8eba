// What reaches the file: reopening, awkward text, failed saves carried by the next one, and
// files that cannot be opened.

#include "StoreFixture.h"
#include "support/TestAudio.h"

#include <QFile>
#include <QFileInfo>
#include <functional>

namespace tonewell::test {
namespace {

using Persistence = StoreFixture;

// Builds a 10000-character name by cycling through the lowercase letters, so character i is 'a' +
// i % 26; for example, i = 27 gives 'b'.
QString longName() {
    QString name;
    for (int i = 0; i < 10000; ++i)
        name += QChar(u'a' + i % 26);
    return name;
}

// One AwkwardNames case: name becomes the test-name suffix and the printed label, and text is
// written into every kind of record.
struct AwkwardText {
    const char* name;
    QString text;
};

// Lets gtest print a case by its short name instead of its text, which can run to 10000 characters
// or span several lines.
void PrintTo(const AwkwardText& c, std::ostream* os) {
    *os << c.name;
}

class AwkwardNames : public StoreFixture, public ::testing::WithParamInterface<AwkwardText> {};

// Writes one text as a playlist name, a song title and artist, a favourite, a preset title and
// bands, a recent song, a play-count key and two stations. After reopening, each must come back
// unchanged and must match only itself.
TEST_P(AwkwardNames, AreStoredAndMatchedExactly) {
    const QString text = GetParam().text;
    store->createPlaylist(text);
    const Playlist list = playlist(text);
    const TrackRef track = makeTrack(text, text);
    // The plain second track gives the playlist two entries, which is the count the Songs query at
    // the end expects.
    store->addTracksToPlaylist(list, {track, makeTrack(QStringLiteral("plain"), std::nullopt)});
    store->addFavourite(*track);
    store->addCustomPreset(text, text);
    store->addRecentSong(text, 0);
    store->incrementPlayCount(text);
    store->addFavoriteChannel(makeStation(text));
    store->addRecentChannel(makeStation(text), 0);
    // Every change must already be on disk, so reopening reads what was saved rather than anything
    // held as pending.
    ASSERT_FALSE(store->hasPendingChanges());

    reopen();
    const QList<Playlist> playlists = store->fetchPlaylists();
    // Only one playlist was created, so index 0 is the one named with text.
    ASSERT_EQ(playlists.size(), 1);
    EXPECT_EQ(playlists[0].playlistName, text);
    const QList<PlaylistEntry> songs = store->songsOfPlaylist(playlists[0]);
    ASSERT_EQ(songs.size(), 2);
    EXPECT_EQ(songs[0].songID, text);
    EXPECT_EQ(songs[0].artistName, text);
    EXPECT_EQ(store->fetchFavourites().first().songName, text);
    EXPECT_EQ(store->fetchCustomPresets().first().title, text);
    EXPECT_EQ(store->fetchCustomPresets().first().eqSet, text);
    EXPECT_EQ(store->fetchRecentSongs().first().title, text);
    EXPECT_EQ(store->fetchFavoriteChannels().first().name, text);
    EXPECT_EQ(store->fetchRecentChannels().first().name, text);

    // Exact matching: the same text matches, a near one does not.
    EXPECT_TRUE(store->isFavourite(*makeTrack(text, text)));
    // Adding a trailing space, or a '%' to the artist, must make the lookup fail. A '%' in a LIKE
    // pattern would still match the stored text, so this case shows that the comparison is exact.
    EXPECT_FALSE(store->isFavourite(*makeTrack(text + QLatin1Char(' '), text)));
    EXPECT_FALSE(store->isFavourite(*makeTrack(text, text + QLatin1Char('%'))));
    EXPECT_EQ(store->addTracksToPlaylist(playlists[0], {makeTrack(text, text)}).size(), 1);
    EXPECT_TRUE(store->isFavoriteChannel(text));
    // A trailing '_' must not match the station either.
    EXPECT_FALSE(store->isFavoriteChannel(text + QLatin1Char('_')));
    // Together with the one increment above, all four increments land on a single row, so
    // most-played has one entry titled with text.
    for (int i = 0; i < 3; ++i)
        store->incrementPlayCount(text);
    ASSERT_EQ(store->fetchMostPlayed().size(), 1);
    EXPECT_EQ(store->fetchMostPlayed().first().title, text);

    // Nothing written as text ran as SQL.
    EXPECT_EQ(queryFile(storePath(), QStringLiteral("SELECT COUNT(*) FROM Songs")),
              QStringList{QStringLiteral("2")});
    // queryFile uses its own connection, so these results come from the file and not from the
    // store's session.
    EXPECT_EQ(queryFile(storePath(), QStringLiteral("PRAGMA integrity_check")),
              QStringList{QStringLiteral("ok")});
}

// Seven texts: quotes, wildcards with a backslash, characters outside Latin-1, a 10000-character
// name, text that looks like SQL, the empty string, and line breaks with tabs. The generator uses
// each case's name as its test-name suffix.
INSTANTIATE_TEST_SUITE_P(
    Texts, AwkwardNames,
    ::testing::Values(AwkwardText{"Quotes", QStringLiteral("O'Brien's \"Best\" `mix`")},
                      AwkwardText{"PercentAndUnderscore", QStringLiteral("100% _pure_ \\%")},
                      AwkwardText{"Emoji", QStringLiteral("🎵 Śpiew 夜 🇵🇱")},
                      AwkwardText{"TenThousandCharacters", longName()},
                      AwkwardText{"SqlLooking",
                                  QStringLiteral("x'); DROP TABLE Songs; -- \" OR 1=1")},
                      AwkwardText{"Empty", QStringLiteral("")},
                      AwkwardText{"LineBreaksAndTabs", QStringLiteral("a\nb\r\n\tc")}),
    [](const ::testing::TestParamInfo<AwkwardText>& testInfo) {
        return std::string(testInfo.param.name);
    });

// Optional text that was never set must come back unset after reopening, not as a value. A station
// without a bitrate must read back 0.
TEST_F(Persistence, AbsentTextStaysAbsentAcrossSessions) {
    store->addTracksToPlaylist(newPlaylist(QStringLiteral("p")),
                               {makeTrack(std::nullopt, std::nullopt)});
    // bare has only a name, so its url and favicon stay unset through the save.
    RadioChannel bare;
    bare.name = QStringLiteral("bare");
    store->addFavoriteChannel(bare);
    reopen();
    const PlaylistEntry entry = store->songsOfPlaylist(playlist(QStringLiteral("p"))).first();
    EXPECT_FALSE(entry.songID.has_value());
    EXPECT_FALSE(entry.artistName.has_value());
    const RadioChannel station = store->fetchFavoriteChannels().first();
    EXPECT_FALSE(station.url.has_value());
    EXPECT_FALSE(station.favicon.has_value());
    EXPECT_EQ(station.bitrate, 0);
}

// A save that fails keeps its change pending; the next save that works writes it.
struct FailureMode {
    const char* name;
    // begin starts a failure for the given store file and returns an owning handle. The failure
    // lasts until the handle is destroyed. The handle is erased to void so that one field can hold
    // either a WriteLock or a NoFileGrowth.
    std::function<std::unique_ptr<void, void (*)(void*)>(const QString& storePath)> begin;
};

void PrintTo(const FailureMode& c, std::ostream* os) {
    *os << c.name;
}

// Wraps a heap object in a unique_ptr<void> whose deleter casts back to T, so T's own destructor
// runs and ends the failure.
template <typename T> std::unique_ptr<void, void (*)(void*)> hold(T* object) {
    return {object, [](void* p) { delete static_cast<T*>(p); }};
}

class FailedSave : public StoreFixture, public ::testing::WithParamInterface<FailureMode> {};

// Saves one playlist, then creates another while saves fail. That change must stay pending, be
// logged and be visible in the session. Once the failure ends, the file holds only "before" until
// an unrelated save writes both.
TEST_P(FailedSave, IsCarriedByTheNextSave) {
    store->createPlaylist(QStringLiteral("before"));
    {
        LogCapture log;
        // The failure starts after "before" has been saved and ends at the closing brace, when the
        // handle is destroyed.
        auto failure = GetParam().begin(storePath());
        store->createPlaylist(QStringLiteral("pending"));
        EXPECT_TRUE(store->hasPendingChanges());
        EXPECT_TRUE(log.contains(QStringLiteral("unable to save data")))
            << log.lines().join(QLatin1Char('\n')).toStdString();
        // The session sees its change at once.
        EXPECT_EQ(store->fetchPlaylists().size(), 2);
    }
    // This reads the file after the failure ended but before any new change. Only "before" is
    // there, so the pending playlist was not written just because the failure stopped.
    EXPECT_EQ(
        queryFile(storePath(), QStringLiteral("SELECT playlistName FROM Playlist ORDER BY id")),
        QStringList{QStringLiteral("before")});

    // This is a different kind of change. Its successful save must also carry the pending
    // playlist.
    store->addFavourite(*makeTrack(QStringLiteral("next"), std::nullopt));
    EXPECT_FALSE(store->hasPendingChanges());
    reopen();
    ASSERT_EQ(store->fetchPlaylists().size(), 2);
    EXPECT_EQ(store->fetchPlaylists()[1].playlistName, QStringLiteral("pending"));
    // The carried playlist comes back second, with order 1.
    EXPECT_EQ(store->fetchPlaylists()[1].order, 1);
    EXPECT_TRUE(store->isFavourite(*makeTrack(QStringLiteral("next"), std::nullopt)));
}

// There are two ways to fail. WriteLock holds the write lock from a second connection on the same
// file. NoFileGrowth lets this process grow no file.
INSTANTIATE_TEST_SUITE_P(
    Modes, FailedSave,
    ::testing::Values(FailureMode{"AnotherWriterHoldsTheLock",
                                  [](const QString& path) { return hold(new WriteLock(path)); }},
                      FailureMode{"NoRoomToGrowFiles",
                                  [](const QString&) { return hold(new NoFileGrowth); }}),
    [](const ::testing::TestParamInfo<FailureMode>& testInfo) {
        return std::string(testInfo.param.name);
    });

// The failure ends at the brace, but no later change triggers a save. The preset must still reach
// the file by the time reopen ends this session.
TEST_F(Persistence, ChangesStillPendingAreWrittenWhenTheStoreCloses) {
    {
        NoFileGrowth full;
        store->addCustomPreset(QStringLiteral("late"), QStringLiteral("1|2"));
    }
    ASSERT_TRUE(store->hasPendingChanges());
    reopen();
    ASSERT_EQ(store->fetchCustomPresets().size(), 1);
    EXPECT_EQ(store->fetchCustomPresets().first().title, QStringLiteral("late"));
}

// Each operation writes its own fixed line when its save fails.
enum class LineKind {
    alone,            ///< the fixed line by itself
    descriptionAfter, ///< the fixed line with the error's description after it on the same line
    descriptionBelow, ///< the fixed line, then the description on the next line
};

// operation runs against the store and the "Mix" playlist that the test sets up. line is the fixed
// text to find in the log, and kind says where the error's description sits relative to it.
struct FailureLine {
    const char* name;
    std::function<void(LibraryStore&, const Playlist&)> operation;
    QString line;
    LineKind kind;
};

void PrintTo(const FailureLine& c, std::ostream* os) {
    *os << c.name;
}

class FailureLines : public StoreFixture, public ::testing::WithParamInterface<FailureLine> {};

// The setup gives every operation something to act on: Mix holding track T, preset p and favourite
// F. One operation then runs while files cannot grow, and the test checks its log line and that
// its change stays pending.
TEST_P(FailureLines, NameTheOperation) {
    const FailureLine& param = GetParam();
    const Playlist mix = newPlaylist(QStringLiteral("Mix"));
    store->addTracksToPlaylist(mix, {makeTrack(QStringLiteral("T"), std::nullopt)});
    store->addCustomPreset(QStringLiteral("p"), QStringLiteral("0"));
    store->addFavourite(*makeTrack(QStringLiteral("F"), std::nullopt));
    // Capturing starts after the setup, so only lines from the failing operation are searched.
    LogCapture log;
    {
        NoFileGrowth full;
        param.operation(*store, mix);
    }
    const QStringList lines = log.lines();
    const std::string all = lines.join(QLatin1Char('\n')).toStdString();
    // indexOf needs a whole-line match and gives -1 when the line is absent.
    const qsizetype at = lines.indexOf(param.line);
    switch (param.kind) {
    case LineKind::alone:
        EXPECT_GE(at, 0) << all;
        break;
    case LineKind::descriptionAfter:
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
            // The line must be longer than the fixed text, so a description really follows it.
            // AddTracks's fixed text ends in a space for this reason.
            return l.startsWith(param.line) && l.size() > param.line.size();
        })) << all;
        break;
    case LineKind::descriptionBelow:
        // These are ASSERTs because lines[at + 1] is read next, which needs at ≥ 0 and a line
        // after it.
        ASSERT_GE(at, 0) << all;
        ASSERT_LT(at + 1, lines.size()) << all;
        EXPECT_FALSE(lines[at + 1].isEmpty());
        break;
    }
    EXPECT_TRUE(store->hasPendingChanges());
    // This runs with normal limits again. The check after it shows the failed operation's change
    // was written along with this one.
    store->createPlaylist(QStringLiteral("after")); // writes everything pending
    EXPECT_FALSE(store->hasPendingChanges());
}

const QString plainLine = QStringLiteral("unable to save data");
// Operations that use this banner log the error's description on the line after it.
const QString savingErrorLine = QStringLiteral("= = = = = Core Data saving error = = = =");

INSTANTIATE_TEST_SUITE_P(
    Operations, FailureLines,
    ::testing::Values(
        FailureLine{"CreatePlaylist",
                    [](LibraryStore& s, const Playlist&) { s.createPlaylist(QStringLiteral("x")); },
                    plainLine, LineKind::alone},
        FailureLine{
            "RenamePlaylist",
            [](LibraryStore& s, const Playlist& p) { s.renamePlaylist(p, QStringLiteral("y")); },
            plainLine, LineKind::alone},
        FailureLine{"DeletePlaylist",
                    [](LibraryStore& s, const Playlist& p) { s.deletePlaylist(p); }, plainLine,
                    LineKind::alone},
        FailureLine{"AddTracks",
                    [](LibraryStore& s, const Playlist& p) {
                        s.addTracksToPlaylist(p, {makeTrack(QStringLiteral("U"), std::nullopt)});
                    },
                    QStringLiteral("unable to save data "), LineKind::descriptionAfter},
        FailureLine{"RemoveTrack",
                    [](LibraryStore& s, const Playlist& p) {
                        s.removeTrackFromPlaylist(p, *makeTrack(QStringLiteral("T"), std::nullopt));
                    },
                    savingErrorLine, LineKind::descriptionBelow},
        FailureLine{"AddFavourite",
                    [](LibraryStore& s, const Playlist&) {
                        s.addFavourite(*makeTrack(QStringLiteral("G"), std::nullopt));
                    },
                    plainLine, LineKind::alone},
        FailureLine{"RemoveFavourite",
                    [](LibraryStore& s, const Playlist&) {
                        s.removeFavourite(*makeTrack(QStringLiteral("F"), std::nullopt));
                    },
                    plainLine, LineKind::alone},
        FailureLine{"AddPreset",
                    [](LibraryStore& s, const Playlist&) {
                        s.addCustomPreset(QStringLiteral("q"), QStringLiteral("1"));
                    },
                    plainLine, LineKind::alone},
        FailureLine{"SwapPresets",
                    [](LibraryStore& s, const Playlist&) {
                        // The add runs under the same failure, so its save fails too. The session
                        // still lists p and q, so the swap has two presets to exchange.
                        s.addCustomPreset(QStringLiteral("q"), QStringLiteral("1"));
                        const QList<CustomPreset> p = s.fetchCustomPresets();
                        s.swapOrderIDs(p[0], p[1]);
                    },
                    plainLine, LineKind::alone},
        FailureLine{
            "RecentSong",
            [](LibraryStore& s, const Playlist&) { s.addRecentSong(QStringLiteral("r"), 0); },
            savingErrorLine, LineKind::descriptionBelow},
        FailureLine{
            "PlayCount",
            [](LibraryStore& s, const Playlist&) { s.incrementPlayCount(QStringLiteral("r")); },
            savingErrorLine, LineKind::descriptionBelow},
        FailureLine{"FavouriteStation",
                    [](LibraryStore& s, const Playlist&) {
                        s.addFavoriteChannel(makeStation(QStringLiteral("s")));
                    },
                    savingErrorLine, LineKind::descriptionBelow},
        FailureLine{"RecentStation",
                    [](LibraryStore& s, const Playlist&) {
                        s.addRecentChannel(makeStation(QStringLiteral("s")), 0);
                    },
                    savingErrorLine, LineKind::descriptionBelow}),
    [](const ::testing::TestParamInfo<FailureLine>& testInfo) {
        return std::string(testInfo.param.name);
    });

// Saves records of every kind, renders them as text lines, reopens the store and compares the
// lines. The play count and the journal mode are read from the file directly.
TEST_F(Persistence, EveryKindOfRecordSurvivesReopening) {
    const Playlist mix = newPlaylist(QStringLiteral("Mix"));
    store->createPlaylist(QStringLiteral("Second"));
    store->addTracksToPlaylist(mix, {makeTrack(QStringLiteral("A"), QStringLiteral("X")),
                                     makeTrack(QStringLiteral("B"), std::nullopt)});
    store->addFavourite(*makeTrack(QStringLiteral("F"), QStringLiteral("Y")));
    store->addCustomPreset(QStringLiteral("Warm"), QStringLiteral("1.5|-2|0"));
    store->addRecentSong(QStringLiteral("R"), 0);
    store->incrementPlayCount(QStringLiteral("R"));
    store->addFavoriteChannel(makeStation(QStringLiteral("fav"), 320));
    store->addRecentChannel(makeStation(QStringLiteral("rec"), 64), 0);

    // Each line includes the record's order field, so a reopen that reorders or renumbers records
    // also fails the comparison.
    const auto snapshot = [this] {
        QStringList lines;
        for (const Playlist& p : store->fetchPlaylists()) {
            lines << QStringLiteral("playlist %1 %2").arg(p.order).arg(*p.playlistName);
            for (const PlaylistEntry& s : store->songsOfPlaylist(p))
                lines << QStringLiteral(" entry %1 %2 %3")
                             .arg(s.songOrder)
                             .arg(s.songID.value_or(QStringLiteral("-")),
                                  s.artistName.value_or(QStringLiteral("-")));
        }
        for (const Favourite& f : store->fetchFavourites())
            lines << QStringLiteral("favourite %1 %2 %3 %4")
                         .arg(f.index)
                         .arg(*f.songName, f.artistName.value_or(QStringLiteral("-")))
                         .arg(f.sourceID);
        for (const CustomPreset& p : store->fetchCustomPresets())
            lines << QStringLiteral("preset %1 %2 %3").arg(p.orderID).arg(*p.title, *p.eqSet);
        for (const RecentSong& r : store->fetchRecentSongs())
            lines << QStringLiteral("recent %1 %2").arg(r.orderID).arg(*r.title);
        for (const auto& list : {store->fetchFavoriteChannels(), store->fetchRecentChannels()})
            for (const RadioChannel& c : list)
                lines << QStringLiteral("station %1 %2 %3 %4")
                             .arg(c.orderID)
                             .arg(*c.name, *c.homepage)
                             .arg(c.bitrate);
        return lines;
    };
    const QStringList before = snapshot();
    // Nine lines: two playlists, two entries, one favourite, one preset, one recent song and two
    // stations.
    EXPECT_EQ(before.size(), 9);
    reopen();
    EXPECT_EQ(snapshot(), before);
    // The play count is not in the snapshot, so it is read from the file; one increment gives
    // totalCount 1.
    EXPECT_EQ(queryFile(storePath(), QStringLiteral("SELECT totalCount FROM MostlyPlayed")),
              QStringList{QStringLiteral("1")});
    // The file is in write-ahead-log mode, so recent saves can sit in a -wal file beside it; the
    // read-only test depends on that.
    EXPECT_EQ(queryFile(storePath(), QStringLiteral("PRAGMA journal_mode")),
              QStringList{QStringLiteral("wal")});
}

// make creates the unopenable file at path. reason is text that openFailure must contain.
struct BadFile {
    const char* name;
    std::function<void(const QString& path)> make;
    QString reason; ///< part of the logged reason
};

void PrintTo(const BadFile& c, std::ostream* os) {
    *os << c.name;
}

class UnopenableStore : public ::testing::TestWithParam<BadFile> {};

// The store must report and log why the file could not be opened, yet still accept changes for
// this session. The file's bytes must stay as they were, and no other file may appear beside it.
TEST_P(UnopenableStore, IsLeftAloneAndTheSessionRunsInMemory) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Tunebay-Migrated.sqlite"));
    GetParam().make(path);
    const QByteArray original = readFile(path);
    {
        LogCapture log;
        LibraryStore store(path, nullptr);
        EXPECT_FALSE(store.openFailure().isEmpty());
        EXPECT_TRUE(store.openFailure().contains(GetParam().reason))
            << store.openFailure().toStdString();
        EXPECT_TRUE(
            log.contains(QStringLiteral("Store could not be opened: ") + store.openFailure()))
            << log.lines().join(QLatin1Char('\n')).toStdString();

        store.createPlaylist(QStringLiteral("session"));
        store.addTracksToPlaylist(store.fetchPlaylists().first(),
                                  {makeTrack(QStringLiteral("T"), std::nullopt)});
        // Nothing is pending even though nothing reaches the file, because the session saves to
        // memory.
        EXPECT_FALSE(store.hasPendingChanges());
        EXPECT_EQ(store.songsOfPlaylist(store.fetchPlaylists().first()).size(), 1);
    }
    EXPECT_EQ(readFile(path), original);
    // Hidden files are listed too, so a -wal, -shm or journal file left beside the store fails
    // this check.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Tunebay-Migrated.sqlite")});
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnopenableStore,
    ::testing::Values(BadFile{"TextFile",
                              [](const QString& path) {
                                  writeFile(path, QByteArrayLiteral(
                                                      "these are my notes, not a database\n"));
                              },
                              QStringLiteral("not a database")},
                      BadFile{"DamagedDatabase",
                              [](const QString& path) {
                                  {
                                      // A real store filled with 300 playlists grows the file past
                                      // 8192 bytes, which the assert below needs before the bytes
                                      // are overwritten.
                                      LibraryStore store(path, nullptr);
                                      for (int i = 0; i < 300; ++i)
                                          store.createPlaylist(
                                              QStringLiteral("playlist %1").arg(i));
                                  }
                                  // Overwrite the pages after the first with noise.
                                  QByteArray bytes = readFile(path);
                                  ASSERT_GT(bytes.size(), 8192);
                                  // Every byte from offset 4096 to the end gets a value computed
                                  // from its offset. The first 4096 bytes, which include the file
                                  // header, are left intact.
                                  for (qsizetype i = 4096; i < bytes.size(); ++i)
                                      bytes[i] = char((i * 7919) % 251);
                                  writeFile(path, bytes);
                              },
                              QString()},
                      BadFile{"NewerSchema",
                              [](const QString& path) {
                                  // Gives the file an extra table and a user_version of 99. The
                                  // expected reason mentions a newer version.
                                  execOnFile(path, {QStringLiteral("CREATE TABLE Future (x)"),
                                                    QStringLiteral("PRAGMA user_version = 99")});
                              },
                              QStringLiteral("newer version")}),
    [](const ::testing::TestParamInfo<BadFile>& testInfo) {
        return std::string(testInfo.param.name);
    });

} // namespace
} // namespace tonewell::test
