// Carrying the older object-graph store into the current one.

#include "store/StoreMigration.h"

#include "StoreFixture.h"
#include "platform/defaults/UserDefaults.h"
#include "store/DefaultManager.h"
#include "support/TestAudio.h"

#include <QFileInfo>

namespace tonewell::test {
namespace {

/// Entity numbers of an old store; the migration has to read them from the file.
struct Numbering {
    // These numbers fill Z_PRIMARYKEY and the Z_ENT columns, and they form the join table's column
    // names Z_<n>PLAYLIST and Z_<n>SONG.
    int mostlyPlayed;
    int myPreset;
    int playlist;
    int recentSong;
    int songs;
    bool entryColumnFirst; ///< column order in the join table
};

// Lets gtest name a parameter by its playlist and song numbers and its column order.
void PrintTo(const Numbering& n, std::ostream* os) {
    *os << "Playlist " << n.playlist << ", Songs " << n.songs
        << (n.entryColumnFirst ? ", entry column first" : "");
}

/// Builds an old store as the object-graph framework lays it out: Z<ENTITY> tables with Z_PK,
/// Z_ENT, Z_OPT and Z<ATTRIBUTE> columns, Z_PRIMARYKEY naming the entities, and a join table
/// for Playlist.song <-> PlaylistEntry.playlist.
void buildOldStore(const QString& path, const Numbering& n, const QList<int>& presetOrders,
                   bool wal) {
    // Named after the playlist entity. For shuffled (playlist 1, songs 2) this is Z_1SONG with
    // columns Z_2SONG and Z_1PLAYLIST, the entry column first.
    const QString join = QStringLiteral("Z_%1SONG").arg(n.playlist);
    // With WAL the old store leaves -wal and -shm files next to it, which the migration must
    // remove as well.
    QStringList sql{
        wal ? QStringLiteral("PRAGMA journal_mode = WAL")
            : QStringLiteral("PRAGMA journal_mode = DELETE"),
        QStringLiteral("CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, "
                       "Z_SUPER INTEGER, Z_MAX INTEGER)"),
        QStringLiteral(
            "CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), "
            "Z_PLIST BLOB)"),
        QStringLiteral("CREATE TABLE Z_MODELCACHE (Z_CONTENT BLOB)"),
        QStringLiteral("CREATE TABLE ZMOSTLYPLAYED (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, "
                       "Z_OPT INTEGER, ZTOTALCOUNT INTEGER, ZTITLE VARCHAR)"),
        QStringLiteral("CREATE TABLE ZMYPRESET (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT "
                       "INTEGER, ZORDERID INTEGER, ZEQSET VARCHAR, ZTITLE VARCHAR)"),
        QStringLiteral("CREATE TABLE ZPLAYLIST (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT "
                       "INTEGER, ZORDER INTEGER, ZPLAYLISTNAME VARCHAR)"),
        QStringLiteral("CREATE TABLE ZRECENTSONG (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT "
                       "INTEGER, ZORDERID INTEGER, ZTITLE VARCHAR)"),
        QStringLiteral("CREATE TABLE ZSONGS (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT "
                       "INTEGER, ZSONGORDER INTEGER, ZARTISTNAME VARCHAR, ZSONGID VARCHAR)"),
        (n.entryColumnFirst ? QStringLiteral("CREATE TABLE %1 (Z_%3SONG INTEGER, Z_%2PLAYLIST "
                                             "INTEGER, PRIMARY KEY (Z_%3SONG, Z_%2PLAYLIST))")
                            : QStringLiteral("CREATE TABLE %1 (Z_%2PLAYLIST INTEGER, Z_%3SONG "
                                             "INTEGER, PRIMARY KEY (Z_%2PLAYLIST, Z_%3SONG))"))
            .arg(join)
            .arg(n.playlist)
            .arg(n.songs),
        // A relation between other entities, which must not be taken for the playlists'.
        QStringLiteral("CREATE TABLE Z_%1PRESETS (Z_%1RECENT INTEGER, Z_%2PRESETS INTEGER)")
            .arg(n.recentSong)
            .arg(n.myPreset),
        QStringLiteral("INSERT INTO Z_%1PRESETS VALUES (1, 1)").arg(n.recentSong),
    };
    // Each entity gets a Z_PRIMARYKEY row under its number, with Z_MAX set to 20.
    const QList<std::pair<QString, int>> entities{{QStringLiteral("MostlyPlayed"), n.mostlyPlayed},
                                                  {QStringLiteral("MyPreset"), n.myPreset},
                                                  {QStringLiteral("Playlist"), n.playlist},
                                                  {QStringLiteral("RecentSong"), n.recentSong},
                                                  {QStringLiteral("Songs"), n.songs}};
    for (const auto& [name, number] : entities)
        sql << QStringLiteral("INSERT INTO Z_PRIMARYKEY VALUES (%1, '%2', 0, 20)")
                   .arg(number)
                   .arg(name);
    sql << QStringLiteral("INSERT INTO ZMOSTLYPLAYED VALUES (1, %1, 1, 7, 'Hit')")
               .arg(n.mostlyPlayed)
        << QStringLiteral("INSERT INTO ZMOSTLYPLAYED VALUES (2, %1, 1, 2, 'Rare')")
               .arg(n.mostlyPlayed)
        << QStringLiteral("INSERT INTO ZRECENTSONG VALUES (1, %1, 1, 0, 'One')").arg(n.recentSong)
        << QStringLiteral("INSERT INTO ZRECENTSONG VALUES (2, %1, 1, 1, 'Two')").arg(n.recentSong)
        << QStringLiteral("INSERT INTO ZPLAYLIST VALUES (1, %1, 1, 0, 'Road')").arg(n.playlist)
        << QStringLiteral("INSERT INTO ZPLAYLIST VALUES (2, %1, 1, 1, 'Calm')").arg(n.playlist);
    // Road's entries stored out of order; Calm's with gaps; one entry in no playlist.
    const QList<std::tuple<int, int, QString, int>> songs{
        {10, 2, QStringLiteral("c"), 1}, {11, 0, QStringLiteral("a"), 1},
        {12, 1, QStringLiteral("b"), 1}, {13, 5, QStringLiteral("x"), 2},
        {14, 7, QStringLiteral("y"), 2}, {15, 0, QStringLiteral("loose"), 0}};
    // Each tuple is primary key, songOrder, songID and owning playlist key, with 0 meaning no
    // playlist. Road (key 1) holds c, a, b with orders 2, 0, 1; Calm (key 2) holds x and y at 5
    // and 7.
    for (const auto& [pk, order, title, owner] : songs) {
        sql << QStringLiteral("INSERT INTO ZSONGS VALUES (%1, %2, 1, %3, 'Artist', '%4')")
                   .arg(pk)
                   .arg(n.songs)
                   .arg(order)
                   .arg(title);
        // Naming the columns lets the same insert work with either column order.
        if (owner != 0)
            sql << QStringLiteral("INSERT INTO %1 (Z_%2PLAYLIST, Z_%3SONG) VALUES (%4, %5)")
                       .arg(join)
                       .arg(n.playlist)
                       .arg(n.songs)
                       .arg(owner)
                       .arg(pk);
    }
    // Preset i gets key i+1, the given orderID, eqSet "i|0" and title P<orderID>. With {0, 1} the
    // second preset's eqSet is "1|0", which the carry test checks.
    for (qsizetype i = 0; i < presetOrders.size(); ++i)
        sql << QStringLiteral("INSERT INTO ZMYPRESET VALUES (%1, %2, 1, %3, '%4|0', 'P%3')")
                   .arg(i + 1)
                   .arg(n.myPreset)
                   .arg(presetOrders[i])
                   .arg(i);
    execOnFile(path, sql);
}

// Numbers in alphabetical order of entity name, and a scrambled set that also puts the join
// table's entry column first.
const Numbering alphabetical{1, 2, 3, 4, 5, false};
const Numbering shuffled{7, 3, 1, 9, 2, true};

class Migration : public StoreFixture {
protected:
    // Keeps the defaults file in the test's temporary folder, so every test starts with empty
    // defaults.
    void SetUp() override {
        StoreFixture::SetUp();
        defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.plist")));
        defaultManager = std::make_unique<DefaultManager>(*defaults);
    }

    // The old store sits in the documents folder under the name StoreMigration expects.
    QString oldStore() const { return documentsFile(StoreMigration::oldStoreFileName); }
    // A new StoreMigration each call, so a repeated call behaves like the next launch of the app.
    void migrate() { StoreMigration(*store, *defaultManager, documents()).mergeOldContainerData(); }

    // Renders each entry as songID:songOrder:artistName, writing "-" for an absent value.
    QStringList entriesOf(const QString& name) {
        QStringList list;
        for (const PlaylistEntry& s : store->songsOfPlaylist(playlist(name)))
            list << QStringLiteral("%1:%2:%3")
                        .arg(s.songID.value_or(QStringLiteral("-")))
                        .arg(s.songOrder)
                        .arg(s.artistName.value_or(QStringLiteral("-")));
        return list;
    }

    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<DefaultManager> defaultManager;
};

class CarryAll : public Migration, public ::testing::WithParamInterface<Numbering> {};

// The old store here uses WAL and has presets with orderIDs 0 and 1.
TEST_P(CarryAll, RecordsThenDeletesTheOldFiles) {
    buildOldStore(oldStore(), GetParam(), {0, 1}, true);
    LogCapture log;
    migrate();
    // Reopening makes the reads below come from the file rather than from the migrating session.
    reopen();

    QStringList playlists;
    for (const Playlist& p : store->fetchPlaylists())
        playlists << QStringLiteral("%1:%2").arg(*p.playlistName).arg(p.order);
    // Old keys 1 and 2 come back in their stored order as Road:0 and Calm:1.
    EXPECT_EQ(playlists, (QStringList{QStringLiteral("Road:0"), QStringLiteral("Calm:1")}));
    // Entries carry their title and number only.
    EXPECT_EQ(
        entriesOf(QStringLiteral("Road")),
        (QStringList{QStringLiteral("a:0:-"), QStringLiteral("b:1:-"), QStringLiteral("c:2:-")}));
    // Road's entries come back sorted by order as a, b, c, while Calm keeps its gaps at 5 and 7.
    // The old artist name is not carried, so it shows as "-".
    EXPECT_EQ(entriesOf(QStringLiteral("Calm")),
              (QStringList{QStringLiteral("x:5:-"), QStringLiteral("y:7:-")}));
    EXPECT_EQ(queryFile(storePath(), QStringLiteral("SELECT title || ':' || totalCount FROM "
                                                    "MostlyPlayed ORDER BY title")),
              (QStringList{QStringLiteral("Hit:7"), QStringLiteral("Rare:2")}));
    QStringList recent;
    for (const RecentSong& r : store->fetchRecentSongs())
        recent << QStringLiteral("%1:%2").arg(*r.title).arg(r.orderID);
    EXPECT_EQ(recent, (QStringList{QStringLiteral("One:0"), QStringLiteral("Two:1")}));
    ASSERT_EQ(store->fetchCustomPresets().size(), 2);
    EXPECT_EQ(store->fetchCustomPresets()[1].eqSet, QStringLiteral("1|0"));

    // The old store and both of its WAL side files must be removed.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        EXPECT_FALSE(QFileInfo::exists(oldStore() + suffix)) << suffix.toStdString();
    const QStringList lines = log.lines();
    // The deletion message must be logged before the listing header, and the two lines after the
    // header list the carried recent songs in order.
    const qsizetype deleted = lines.indexOf(QStringLiteral("All old data deleted"));
    const qsizetype listing = lines.indexOf(QStringLiteral("= = = = = NEW DATA = = = = ="));
    ASSERT_GE(deleted, 0) << lines.join(QLatin1Char('\n')).toStdString();
    ASSERT_GT(listing, deleted);
    EXPECT_EQ(lines.mid(listing + 1, 2),
              (QStringList{QStringLiteral("RecentSong title: One, orderID: 0"),
                           QStringLiteral("RecentSong title: Two, orderID: 1")}));

    // The next launch finds nothing to carry.
    migrate();
    // Still 2 after the second call, so nothing was carried twice.
    EXPECT_EQ(store->fetchPlaylists().size(), 2);
}

// Runs the carry test once with each numbering.
INSTANTIATE_TEST_SUITE_P(EntityNumbers, CarryAll, ::testing::Values(alphabetical, shuffled));

// The old orderIDs in insertion order, and the orderIDs that fetchCustomPresets must return after
// the migration.
struct PresetCase {
    QList<int> old;
    QList<int> carried;
};

// Prints a case such as 1,2,3_to_0,1,2 for the test name.
void PrintTo(const PresetCase& c, std::ostream* os) {
    const auto join = [](const QList<int>& numbers) {
        QStringList text;
        for (int n : numbers)
            text << QString::number(n);
        return text.join(QLatin1Char(',')).toStdString();
    };
    *os << join(c.old) << "_to_" << join(c.carried);
}

class PresetNumbers : public Migration, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(PresetNumbers, CountFromZero) {
    buildOldStore(oldStore(), alphabetical, GetParam().old, false);
    migrate();
    QList<int> carried;
    for (const CustomPreset& p : store->fetchCustomPresets())
        carried << p.orderID;
    EXPECT_EQ(carried, GetParam().carried);
}

// Four cases: 1,2,3 becomes 0,1,2; 0,1,2 becomes 0,0,1; 3,1,2 becomes 0,1,2; 2,3 stays 2,3.
INSTANTIATE_TEST_SUITE_P(Cases, PresetNumbers,
                         ::testing::Values(PresetCase{{1, 2, 3}, {0, 1, 2}},
                                           PresetCase{{0, 1, 2}, {0, 0, 1}},
                                           PresetCase{{3, 1, 2}, {0, 1, 2}},
                                           PresetCase{{2, 3}, {2, 3}}));

// With no old file, both log lines still appear and nothing is added.
TEST_F(Migration, FreshInstallCarriesNothingAndSaysSo) {
    LogCapture log;
    migrate();
    EXPECT_TRUE(log.contains(QStringLiteral("All old data deleted")));
    EXPECT_TRUE(log.contains(QStringLiteral("= = = = = NEW DATA = = = = =")));
    EXPECT_TRUE(store->fetchPlaylists().isEmpty());
    EXPECT_TRUE(store->fetchRecentSongs().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(oldStore()));
}

// A file that SQLite refuses must leave an error in the log, must keep its bytes unchanged, and
// must not stop the new store from saving.
TEST_F(Migration, UnreadableOldFileIsLoggedAndLeftAlone) {
    writeFile(oldStore(), QByteArrayLiteral("not an sqlite file at all"));
    LogCapture log;
    migrate();
    const QStringList lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("Unresolved error ")) &&
               line.contains(QStringLiteral("not a database"));
    })) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("All old data deleted")));
    EXPECT_EQ(readFile(oldStore()), QByteArrayLiteral("not an sqlite file at all"));
    store->createPlaylist(QStringLiteral("still works"));
    EXPECT_FALSE(store->hasPendingChanges());
}

TEST_F(Migration, FailedSavesAreLoggedAndCarriedLater) {
    buildOldStore(oldStore(), alphabetical, {1, 2}, false);
    LogCapture log;
    {
        NoFileGrowth full;
        migrate();
    }
    const QStringList lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        // The prefix "saveContext error: " is 19 characters, so the length check requires some
        // message after it.
        return line.startsWith(QStringLiteral("saveContext error: ")) && line.size() > 19;
    })) << lines.join(QLatin1Char('\n')).toStdString();
    // The carried records stay pending in the session and are already visible through it.
    EXPECT_TRUE(store->hasPendingChanges());
    EXPECT_EQ(store->fetchPlaylists().size(), 2); // in the session already

    // A later change, made once saving works again, writes the pending migration records along
    // with itself, so after reopening there are 3 recent songs: One, Two and Three.
    store->addRecentSong(QStringLiteral("Three"), 2);
    reopen();
    EXPECT_EQ(store->fetchPlaylists().size(), 2);
    EXPECT_EQ(entriesOf(QStringLiteral("Road")).size(), 3);
    EXPECT_EQ(store->fetchRecentSongs().size(), 3);
    EXPECT_EQ(store->fetchCustomPresets().size(), 2);
}

TEST_F(Migration, AnOldFileThatCannotBeDeletedIsNotCarriedTwice) {
    buildOldStore(oldStore(), alphabetical, {0}, false);
    {
        // While this object exists, the documents folder refuses deletions, so the old file
        // survives the migration.
        LockedFolder locked(documents());
        if (!locked.works())
            GTEST_SKIP() << "cannot make a folder refuse deletions here (no permission modes, no "
                            "immutable attribute)";
        LogCapture log;
        migrate();
        EXPECT_FALSE(log.contains(QStringLiteral("All old data deleted")));
        EXPECT_TRUE(QFileInfo::exists(oldStore()));
        // The migration records the old file's signature in the defaults even though it could not
        // delete the file, and the repeat call below relies on that to avoid carrying it again.
        EXPECT_TRUE(
            defaultManager->string(DefaultManager::migratedOldStoreSignatureKey).has_value());
        EXPECT_EQ(store->fetchPlaylists().size(), 2);

        migrate(); // the next launch, the file still there
        EXPECT_EQ(store->fetchPlaylists().size(), 2);
        EXPECT_EQ(store->fetchRecentSongs().size(), 2);
    }
    LogCapture log;
    // Once the file can be deleted it is removed, and reopening still shows only the one preset
    // from the first carry.
    migrate(); // once it can go, it goes, still without a second copy
    EXPECT_TRUE(log.contains(QStringLiteral("All old data deleted")));
    EXPECT_FALSE(QFileInfo::exists(oldStore()));
    reopen();
    EXPECT_EQ(store->fetchPlaylists().size(), 2);
    EXPECT_EQ(store->fetchCustomPresets().size(), 1);
}

} // namespace
} // namespace tonewell::test
