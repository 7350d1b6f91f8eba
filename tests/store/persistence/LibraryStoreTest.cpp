// Behaviour of the store's operations: playlists, the track match rule, file copies,
// favourites, presets, recent songs, play counts and the radio lists.

#include "StoreFixture.h"
#include "support/TestAudio.h"

#include <QFile>
#include <QFileInfo>

namespace tonewell::test {
namespace {

using Store = StoreFixture;

// Title, artist and order of one playlist entry. The defaulted equality compares all three, so
// whole playlists can be compared as vectors.
struct Entry {
    std::optional<QString> title;
    std::optional<QString> artist;
    qint32 order;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> entries(const QList<PlaylistEntry>& songs) {
    std::vector<Entry> list;
    for (const PlaylistEntry& s : songs)
        list.push_back({s.songID, s.artistName, s.songOrder});
    return list;
}

void PrintTo(const Entry& e, std::ostream* os) {
    *os << "{" << e.title.value_or(QStringLiteral("<none>")).toStdString() << ", "
        << e.artist.value_or(QStringLiteral("<none>")).toStdString() << ", " << e.order << "}";
}

QStringList names(const QList<Playlist>& playlists) {
    QStringList list;
    for (const Playlist& p : playlists)
        list << p.playlistName.value_or(QString());
    return list;
}

TEST_F(Store, AddingAppendsAfterTheCurrentEntriesAndReturnsOnlyEarlierDuplicates) {
    const Playlist mix = newPlaylist(QStringLiteral("Mix"));
    const TrackRef a = makeTrack(QStringLiteral("A"), QStringLiteral("X"));
    EXPECT_TRUE(store->addTracksToPlaylist(mix, {a}).isEmpty());

    const TrackRef b = makeTrack(QStringLiteral("B"), QStringLiteral("X"));
    const TrackRef again = makeTrack(QStringLiteral("A"), QStringLiteral("X"));
    const TrackRef c = makeTrack(QStringLiteral("C"), std::nullopt);
    // Only `again` matches an entry stored before this call (A by X), so it alone is returned. B
    // and C are still appended.
    const QList<TrackRef> duplicates = store->addTracksToPlaylist(mix, {b, again, c});
    ASSERT_EQ(duplicates.size(), 1);
    // The returned pointer is the caller's own object, not a copy read back from the store.
    EXPECT_EQ(duplicates.first(), again); // the caller's own object
    EXPECT_FALSE(store->hasPendingChanges());

    // A track given twice in one call is not a duplicate of itself.
    const TrackRef d = makeTrack(QStringLiteral("D"), QStringLiteral("Y"));
    // Duplicates are checked only against entries stored before the call, so D given twice is
    // stored twice, with orders 3 and 4.
    EXPECT_TRUE(store->addTracksToPlaylist(mix, {d, d}).isEmpty());

    const std::vector<Entry> expected{
        {QStringLiteral("A"), QStringLiteral("X"), 0},
        {QStringLiteral("B"), QStringLiteral("X"), 1},
        {QStringLiteral("C"), std::nullopt, 2},
        {QStringLiteral("D"), QStringLiteral("Y"), 3},
        {QStringLiteral("D"), QStringLiteral("Y"), 4},
    };
    EXPECT_EQ(entries(store->songsOfPlaylist(mix)), expected);

    // Entries keep their numbers after a removal; new ones count from the current size.
    store->removeTrackFromPlaylist(mix, *b);
    store->addTracksToPlaylist(mix, {makeTrack(QStringLiteral("E"), std::nullopt)});
    const std::vector<Entry> after{
        {QStringLiteral("A"), QStringLiteral("X"), 0},
        {QStringLiteral("C"), std::nullopt, 2},
        {QStringLiteral("D"), QStringLiteral("Y"), 3},
        {QStringLiteral("D"), QStringLiteral("Y"), 4},
        {QStringLiteral("E"), std::nullopt, 4},
    };
    EXPECT_EQ(entries(store->songsOfPlaylist(mix)), after);
}

// One row of the match rule: the stored track's fields, the probe's fields, and whether they
// should match.
struct MatchCase {
    const char* name;
    std::optional<QString> storedTitle;
    std::optional<QString> storedArtist;
    std::optional<QString> trackTitle;
    std::optional<QString> trackArtist;
    bool matches;
};

// Prints only the case name, which keeps gtest's messages short.
void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << c.name;
}

class MatchRule : public StoreFixture, public ::testing::WithParamInterface<MatchCase> {};

// One rule must drive duplicate detection, the other-playlist check, the containing-playlist
// lookup and favourites.
TEST_P(MatchRule, AppliesAlikeToPlaylistsAndFavourites) {
    const MatchCase& c = GetParam();
    const Playlist stored = newPlaylist(QStringLiteral("stored"));
    const Playlist other = newPlaylist(QStringLiteral("other"));
    const TrackRef original = makeTrack(c.storedTitle, c.storedArtist);
    store->addTracksToPlaylist(stored, {original});
    store->addFavourite(*original);
    const TrackRef probe = makeTrack(c.trackTitle, c.trackArtist);

    EXPECT_EQ(store->isFavourite(*probe), c.matches);
    EXPECT_EQ(store->isTrackInOtherPlaylist(*probe, other), c.matches);
    // The playlist passed in is excluded, so a track found only there is never in an "other"
    // playlist.
    EXPECT_FALSE(store->isTrackInOtherPlaylist(*probe, stored));
    EXPECT_EQ(store->playlistsContainingTrack(*probe).size(), c.matches ? 1 : 0);
    EXPECT_EQ(store->addTracksToPlaylist(stored, {probe}).size(), c.matches ? 1 : 0);

    // Adding a favourite that matches is a no-op; one that does not match is a new favourite.
    store->addFavourite(*probe);
    // A matching favourite is not added again: 1 favourite if it matches, 2 if not.
    EXPECT_EQ(store->fetchFavourites().size(), c.matches ? 1 : 2);
}

// The cases set the rule. Titles match only when exactly equal, with case and trailing spaces
// counting, or when both are absent; an empty title is not absent. A stored entry without an
// artist takes any artist, while a stored artist needs the same artist on the track.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchRule,
    ::testing::Values(MatchCase{"SameTitleAndArtist", QStringLiteral("T"), QStringLiteral("X"),
                                QStringLiteral("T"), QStringLiteral("X"), true},
                      MatchCase{"StoredWithoutArtistTakesAnyArtist", QStringLiteral("T"),
                                std::nullopt, QStringLiteral("T"), QStringLiteral("Whoever"), true},
                      MatchCase{"StoredWithoutArtistTakesNoArtist", QStringLiteral("T"),
                                std::nullopt, QStringLiteral("T"), std::nullopt, true},
                      MatchCase{"OtherArtist", QStringLiteral("T"), QStringLiteral("X"),
                                QStringLiteral("T"), QStringLiteral("Y"), false},
                      MatchCase{"TrackWithoutArtistFailsStoredArtist", QStringLiteral("T"),
                                QStringLiteral("X"), QStringLiteral("T"), std::nullopt, false},
                      MatchCase{"BothTitlesAbsent", std::nullopt, std::nullopt, std::nullopt,
                                QStringLiteral("X"), true},
                      MatchCase{"OnlyStoredTitleAbsent", std::nullopt, std::nullopt,
                                QStringLiteral("T"), std::nullopt, false},
                      MatchCase{"EmptyTitleIsNotAbsent", QStringLiteral(""), std::nullopt,
                                std::nullopt, std::nullopt, false},
                      MatchCase{"CaseMatters", QStringLiteral("Song"), std::nullopt,
                                QStringLiteral("song"), std::nullopt, false},
                      MatchCase{"TrailingSpaceMatters", QStringLiteral("Song"), std::nullopt,
                                QStringLiteral("Song "), std::nullopt, false}),
    [](const ::testing::TestParamInfo<MatchCase>& testInfo) {
        // The case name becomes the test-name suffix, so it may use only letters, digits and
        // underscores.
        return std::string(testInfo.param.name);
    });

TEST_F(Store, RemovalTakesAnEntryWithoutArtistForAnyArtistButKeepsOtherArtists) {
    const Playlist mix = newPlaylist(QStringLiteral("Mix"));
    store->addTracksToPlaylist(mix, {makeTrack(QStringLiteral("T"), std::nullopt),
                                     makeTrack(QStringLiteral("T"), QStringLiteral("X")),
                                     makeTrack(QStringLiteral("U"), std::nullopt)});
    LogCapture log;
    // With artist Other, only the artist-less T entry (order 0) matches and is removed. T by X
    // stays, and the log counts both entries titled T.
    store->removeTrackFromPlaylist(mix, *makeTrack(QStringLiteral("T"), QStringLiteral("Other")));
    const std::vector<Entry> left{{QStringLiteral("T"), QStringLiteral("X"), 1},
                                  {QStringLiteral("U"), std::nullopt, 2}};
    EXPECT_EQ(entries(store->songsOfPlaylist(mix)), left);
    EXPECT_TRUE(log.contains(QStringLiteral("Found 2 entries titled like the track")));

    // The exact artist then removes T by X, leaving only U.
    store->removeTrackFromPlaylist(mix, *makeTrack(QStringLiteral("T"), QStringLiteral("X")));
    EXPECT_EQ(entries(store->songsOfPlaylist(mix)), (std::vector<Entry>{left[1]}));
}

TEST_F(Store, RemovalFromOnePlaylistLeavesTheOthers) {
    const Playlist one = newPlaylist(QStringLiteral("one"));
    const Playlist two = newPlaylist(QStringLiteral("two"));
    const TrackRef t = makeTrack(QStringLiteral("T"), QStringLiteral("X"));
    store->addTracksToPlaylist(one, {t});
    store->addTracksToPlaylist(two, {t});
    EXPECT_EQ(names(store->playlistsContainingTrack(*t)),
              (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    store->removeTrackFromPlaylist(one, *t);
    EXPECT_TRUE(store->songsOfPlaylist(one).isEmpty());
    EXPECT_EQ(store->songsOfPlaylist(two).size(), 1);
    // After the removal the track is only in two, so it is in no playlist other than two.
    EXPECT_FALSE(store->isTrackInOtherPlaylist(*t, two));

    store->addTracksToPlaylist(one, {t});
    // Removes the track from every playlist at once.
    store->deleteDownloadedTrackFromAllPlaylists(*t);
    EXPECT_TRUE(store->playlistsContainingTrack(*t).isEmpty());
}

// Deleting the middle of three closes the gap: orders become 0 and 1, and the same holds for
// preset orderIDs after a reopen.
TEST_F(Store, DeletingTheMiddleOfThreeRenumbersPlaylistsAndPresets) {
    for (const char* name : {"first", "middle", "last"})
        store->createPlaylist(QString::fromLatin1(name));
    store->deletePlaylist(playlist(QStringLiteral("middle")));
    const QList<Playlist> playlists = store->fetchPlaylists();
    ASSERT_EQ(names(playlists), (QStringList{QStringLiteral("first"), QStringLiteral("last")}));
    EXPECT_EQ(playlists[0].order, 0);
    EXPECT_EQ(playlists[1].order, 1);

    for (const char* name : {"first", "middle", "last"})
        store->addCustomPreset(QString::fromLatin1(name), QStringLiteral("0|1|2"));
    store->deleteCustomPreset(store->fetchCustomPresets()[1]);
    const QList<CustomPreset> presets = store->fetchCustomPresets();
    ASSERT_EQ(presets.size(), 2);
    EXPECT_EQ(presets[0].title, QStringLiteral("first"));
    EXPECT_EQ(presets[0].orderID, 0);
    EXPECT_EQ(presets[1].title, QStringLiteral("last"));
    EXPECT_EQ(presets[1].orderID, 1);

    reopen();
    EXPECT_EQ(names(store->fetchPlaylists()),
              (QStringList{QStringLiteral("first"), QStringLiteral("last")}));
    EXPECT_EQ(store->fetchPlaylists()[1].order, 1);
    EXPECT_EQ(store->fetchCustomPresets()[1].orderID, 1);
}

TEST_F(Store, DeletingAPlaylistKeepsEntriesOtherPlaylistsHold) {
    const Playlist one = newPlaylist(QStringLiteral("one"));
    const Playlist two = newPlaylist(QStringLiteral("two"));
    const TrackRef t = makeTrack(QStringLiteral("T"), std::nullopt);
    store->addTracksToPlaylist(one, {t, makeTrack(QStringLiteral("only in one"), std::nullopt)});
    store->addTracksToPlaylist(two, {t});
    store->deletePlaylist(one);
    EXPECT_EQ(names(store->playlistsContainingTrack(*t)), QStringList{QStringLiteral("two")});
    EXPECT_EQ(store->fetchPlaylists().first().order, 0);
    // Reads the database file directly. A song row held only by the deleted playlist is gone,
    // while the shared row survives.
    EXPECT_EQ(queryFile(storePath(), QStringLiteral("SELECT songID FROM Songs WHERE songID = ?"),
                        {QStringLiteral("only in one")}),
              QStringList{});
}

TEST_F(Store, PresetsSwapAndRename) {
    store->addCustomPreset(QStringLiteral("a"), QStringLiteral("1|2"));
    store->addCustomPreset(QStringLiteral("b"), QStringLiteral("3|4"));
    const QList<CustomPreset> before = store->fetchCustomPresets();
    // After the swap and the rename, the reopened list shows b first with its own eqSet, then a2
    // at orderID 1.
    store->swapOrderIDs(before[0], before[1]);
    store->renameCustomPreset(before[0], QStringLiteral("a2"));
    reopen();
    const QList<CustomPreset> after = store->fetchCustomPresets();
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0].title, QStringLiteral("b"));
    EXPECT_EQ(after[0].eqSet, QStringLiteral("3|4"));
    EXPECT_EQ(after[1].title, QStringLiteral("a2"));
    EXPECT_EQ(after[1].orderID, 1);
}

// Adding a file track copies it into PlaylistMusic once. The copy is removed only when the last
// playlist drops the track, and the Music source is never touched.
TEST_F(Store, PlaylistCopyStaysUntilTheLastPlaylistLetsGo) {
    const QString source = documentsFile(QStringLiteral("Music/song.mp3"));
    writeFile(source, QByteArrayLiteral("audio bytes"));
    const QString copy = documentsFile(QStringLiteral("PlaylistMusic/song.mp3"));
    const Playlist one = newPlaylist(QStringLiteral("one"));
    const Playlist two = newPlaylist(QStringLiteral("two"));
    const TrackRef t = makeTrack(QStringLiteral("song.mp3"), std::nullopt, source);

    store->addTracksToPlaylist(one, {t});
    ASSERT_EQ(readFile(copy), QByteArrayLiteral("audio bytes"));
    // A second playlist shares the copy: it is not written again.
    writeFile(copy, QByteArrayLiteral("shared copy"));
    store->addTracksToPlaylist(two, {t});
    EXPECT_EQ(readFile(copy), QByteArrayLiteral("shared copy"));

    store->removeTrackFromPlaylist(one, *t);
    EXPECT_TRUE(QFileInfo::exists(copy));
    store->removeTrackFromPlaylist(two, *t);
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(QFileInfo::exists(source));
    // Checks that no file, hidden ones included, is left in PlaylistMusic.
    EXPECT_EQ(
        QDir(documentsFile(QStringLiteral("PlaylistMusic"))).entryList(QDir::Files | QDir::Hidden),
        QStringList{});
}

// A favourite gets its own copy in Favourites, removed with the favourite. The stored row has
// sourceID 1 and the source's fully encoded file URL.
TEST_F(Store, FavouriteCopyComesAndGoesWithTheFavourite) {
    const QString source = documentsFile(QStringLiteral("Music/fav.flac"));
    writeFile(source, QByteArrayLiteral("flac bytes"));
    const TrackRef t = makeTrack(QStringLiteral("fav.flac"), std::nullopt, source);
    store->addFavourite(*t);
    const QString copy = documentsFile(QStringLiteral("Favourites/fav.flac"));
    EXPECT_EQ(readFile(copy), QByteArrayLiteral("flac bytes"));
    const Favourite stored = store->fetchFavourites().first();
    EXPECT_EQ(stored.sourceID, 1);
    EXPECT_EQ(stored.songURL, QUrl::fromLocalFile(source).toString(QUrl::FullyEncoded));

    store->removeFavourite(*t);
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(store->fetchFavourites().isEmpty());
}

// A source that does not exist only logs the copy failure; the entry is still added.
TEST_F(Store, FailedCopyIsLoggedAndTheEntryStands) {
    const Playlist mix = newPlaylist(QStringLiteral("Mix"));
    const TrackRef missing = makeTrack(QStringLiteral("gone.mp3"), std::nullopt,
                                       documentsFile(QStringLiteral("Music/gone.mp3")));
    LogCapture log;
    store->addTracksToPlaylist(mix, {missing});
    EXPECT_EQ(store->songsOfPlaylist(mix).size(), 1);
    const QStringList lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("Unable to copy file: "));
    })) << lines.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Store, WithoutDirectoriesNoCopiesAreMade) {
    store.reset();
    // Without a directory manager nothing is copied, but the playlist entry and the favourite are
    // still recorded.
    store = std::make_unique<LibraryStore>(storePath(), nullptr);
    const QString source = documentsFile(QStringLiteral("Music/song.mp3"));
    writeFile(source, QByteArrayLiteral("x"));
    const TrackRef t = makeTrack(QStringLiteral("song.mp3"), std::nullopt, source);
    store->addTracksToPlaylist(newPlaylist(QStringLiteral("Mix")), {t});
    store->addFavourite(*t);
    EXPECT_FALSE(QFileInfo::exists(documentsFile(QStringLiteral("PlaylistMusic/song.mp3"))));
    EXPECT_FALSE(QFileInfo::exists(documentsFile(QStringLiteral("Favourites/song.mp3"))));
    EXPECT_TRUE(store->isFavourite(*t));
}

// A gets index 0 and B index 1. After A is removed one favourite remains, so C also gets index 1.
// Both are listed, B then C.
TEST_F(Store, FavouritesSharingAnIndexAreBothListed) {
    const TrackRef a = makeTrack(QStringLiteral("A"), std::nullopt);
    const TrackRef b = makeTrack(QStringLiteral("B"), std::nullopt);
    const TrackRef c = makeTrack(QStringLiteral("C"), std::nullopt);
    store->addFavourite(*a);
    store->addFavourite(*b);
    store->removeFavourite(*a);
    store->addFavourite(*c);
    reopen();
    const QList<Favourite> favourites = store->fetchFavourites();
    ASSERT_EQ(favourites.size(), 2);
    EXPECT_EQ(favourites[0].songName, QStringLiteral("B"));
    EXPECT_EQ(favourites[1].songName, QStringLiteral("C"));
    EXPECT_EQ(favourites[0].index, 1);
    EXPECT_EQ(favourites[1].index, 1);
}

QStringList recentTitles(LibraryStore& store) {
    QStringList titles;
    for (const RecentSong& song : store.fetchRecentSongs())
        titles << song.title.value_or(QString());
    return titles;
}

// The list is oldest first and capped at 20. The second argument is the caller's list length minus
// one, e.g. 20 once the list is full.
TEST_F(Store, RecentSongsKeepTheTwentyLatestAndMoveARepeatToTheFront) {
    // The caller passes the length of its most-recent-first list minus one.
    QStringList expected;
    for (int i = 0; i < 20; ++i) {
        store->addRecentSong(QStringLiteral("t%1").arg(i), i);
        expected << QStringLiteral("t%1").arg(i);
    }
    ASSERT_EQ(recentTitles(*store), expected);

    // A 21st title drops the oldest (t0) and joins at the end.
    store->addRecentSong(QStringLiteral("new"), 20);
    expected.removeFirst();
    expected << QStringLiteral("new");
    EXPECT_EQ(recentTitles(*store), expected);

    // A repeat moves to the end without growing the list.
    store->addRecentSong(QStringLiteral("t5"), 20);
    expected.removeAll(QStringLiteral("t5"));
    expected << QStringLiteral("t5");
    EXPECT_EQ(recentTitles(*store), expected);

    reopen();
    EXPECT_EQ(recentTitles(*store), expected);
    store->addRecentSong(QStringLiteral("t9"), 19); // a tie with the latest: the newer wins
    expected.removeAll(QStringLiteral("t9"));
    expected << QStringLiteral("t9");
    EXPECT_EQ(recentTitles(*store), expected);
}

TEST_F(Store, ATitleJoinsTheMostPlayedOnItsFourthStart) {
    int reloads = 0;
    // mostPlayedChanged fires on every increment: 3 + 5 = 8.
    QObject::connect(store.get(), &LibraryStore::mostPlayedChanged, [&] { ++reloads; });
    for (int i = 0; i < 3; ++i)
        store->incrementPlayCount(QStringLiteral("often"));
    for (int i = 0; i < 5; ++i)
        store->incrementPlayCount(QStringLiteral("most"));
    EXPECT_EQ(reloads, 8);
    // After three plays often is still left out, so only most is listed. The fourth play adds it,
    // and the list is ordered by count, highest first.
    ASSERT_EQ(store->fetchMostPlayed().size(), 1);
    store->incrementPlayCount(QStringLiteral("often"));
    reopen();
    const QList<PlayCount> played = store->fetchMostPlayed();
    ASSERT_EQ(played.size(), 2);
    EXPECT_EQ(played[0].title, QStringLiteral("most"));
    EXPECT_EQ(played[0].totalCount, 5);
    EXPECT_EQ(played[1].title, QStringLiteral("often"));
    EXPECT_EQ(played[1].totalCount, 4);
}

QStringList stationNames(const QList<RadioChannel>& channels) {
    QStringList list;
    for (const RadioChannel& c : channels)
        list << c.name.value_or(QString());
    return list;
}

// Favourite stations are newest first and capped at 20, so after 21 adds the first, s0, is
// dropped.
TEST_F(Store, TheTwentyFirstFavouriteStationDropsTheLast) {
    QStringList expected;
    for (int i = 0; i < 21; ++i) {
        store->addFavoriteChannel(makeStation(QStringLiteral("s%1").arg(i)));
        expected.prepend(QStringLiteral("s%1").arg(i)); // newest first
    }
    expected.removeLast();
    reopen();
    const QList<RadioChannel> favourites = store->fetchFavoriteChannels();
    EXPECT_EQ(stationNames(favourites), expected);
    // orderIDs run 0 to 19 in listed order after a reopen.
    for (qsizetype i = 0; i < favourites.size(); ++i)
        EXPECT_EQ(favourites[i].orderID, i);
    EXPECT_FALSE(store->isFavoriteChannel(QStringLiteral("s0")));
    EXPECT_TRUE(store->isFavoriteChannel(QStringLiteral("s1")));

    const RadioChannel kept = favourites.first();
    const RadioChannel made = makeStation(QStringLiteral("s20"));
    // The stored station's other fields come back as they were made.
    EXPECT_EQ(kept.url_resolved, made.url_resolved);
    EXPECT_EQ(kept.languagecodes, made.languagecodes);
    EXPECT_EQ(kept.bitrate, made.bitrate);

    store->removeFavoriteChannel(QStringLiteral("s7"));
    EXPECT_FALSE(store->isFavoriteChannel(QStringLiteral("s7")));
    // 20 favourites minus the removed s7 leaves 19.
    EXPECT_EQ(store->fetchFavoriteChannels().size(), 19);
}

// Recent stations are oldest first and capped at 20. Passing min(i, 20) for 22 adds drops r0 and
// r1, leaving r2 to r21.
TEST_F(Store, RecentStationsKeepTheLatestTwentyNewestLast) {
    // The radio home passes the length of its recent list.
    QStringList expected;
    for (int i = 0; i < 22; ++i) {
        store->addRecentChannel(makeStation(QStringLiteral("r%1").arg(i)), qMin(i, 20));
        expected << QStringLiteral("r%1").arg(i);
    }
    expected = expected.mid(2);
    EXPECT_EQ(stationNames(store->fetchRecentChannels()), expected);

    // Starting a listed station again moves it to the end without growing the list.
    store->addRecentChannel(makeStation(QStringLiteral("r5")), 20);
    expected.removeAll(QStringLiteral("r5"));
    expected << QStringLiteral("r5");
    reopen();
    const QList<RadioChannel> recent = store->fetchRecentChannels();
    EXPECT_EQ(stationNames(recent), expected);
    for (qsizetype i = 0; i < recent.size(); ++i)
        EXPECT_EQ(recent[i].orderID, i);

    // Returns whether a row was deleted, so a second delete of the same name gives false and
    // leaves 19.
    EXPECT_TRUE(store->deleteRecentChannel(QStringLiteral("r5")));
    EXPECT_FALSE(store->deleteRecentChannel(QStringLiteral("r5")));
    EXPECT_EQ(store->fetchRecentChannels().size(), 19);
}

TEST_F(Store, RecentStationWithoutNameReplacesOnlyAnEmptyName) {
    RadioChannel unnamed = makeStation(QStringLiteral("x"));
    unnamed.name = std::nullopt;
    // A station with an empty name goes first. The unnamed one then replaces it instead of being
    // added, so one entry remains, with no name.
    store->addRecentChannel(makeStation(QString()), 0);
    store->addRecentChannel(unnamed, 1);
    const QList<RadioChannel> recent = store->fetchRecentChannels();
    ASSERT_EQ(recent.size(), 1);
    EXPECT_FALSE(recent[0].name.has_value());
}

} // namespace
} // namespace tonewell::test
