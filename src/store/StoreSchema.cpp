/*
 * Names the store's tables and their value columns, and holds the statements that build the
 * schema. storeTableName and storeTableColumns both switch over StoreTable. The column lists leave
 * out id and give the order in which row values are read and written. storeSchemaMigrations
 * returns the create statements, and both radio tables are built from one template so they share a
 * layout.
 */
#include "store/StoreSchema.h"

namespace tonewell {

namespace {

// Shared by both radio tables; the order matches RadioChannel's fields after id and the columns of
// radioTable's statement.
const QStringList radioColumns{
    QStringLiteral("name"),        QStringLiteral("url"),      QStringLiteral("url_resolved"),
    QStringLiteral("homepage"),    QStringLiteral("favicon"),  QStringLiteral("country"),
    QStringLiteral("countrycode"), QStringLiteral("language"), QStringLiteral("languagecodes"),
    QStringLiteral("bitrate"),     QStringLiteral("orderID"),
};

QString radioTable(const QString& name) {
    // id INTEGER PRIMARY KEY makes id the rowid, so SQLite chooses the ids of inserted rows;
    // bitrate and orderID default to 0 and may not be null.
    return QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY, name TEXT, url TEXT, "
                          "url_resolved TEXT, homepage TEXT, favicon TEXT, country TEXT, "
                          "countrycode TEXT, language TEXT, languagecodes TEXT, "
                          "bitrate INTEGER NOT NULL DEFAULT 0, orderID INTEGER NOT NULL DEFAULT 0)")
        .arg(name);
}

} // namespace

QString storeTableName(StoreTable table) {
    switch (table) {
    case StoreTable::Playlist:
        return QStringLiteral("Playlist");
    case StoreTable::Songs:
        return QStringLiteral("Songs");
    case StoreTable::Favourite:
        return QStringLiteral("Favourite");
    case StoreTable::MyPreset:
        return QStringLiteral("MyPreset");
    case StoreTable::RecentSong:
        return QStringLiteral("RecentSong");
    case StoreTable::MostlyPlayed:
        return QStringLiteral("MostlyPlayed");
    case StoreTable::RadioFavoriteChannels:
        return QStringLiteral("RadioFavoriteChannels");
    case StoreTable::RadioRecentChannels:
        return QStringLiteral("RadioRecentChannels");
    }
    // Reached only for a value outside the listed enumerators, giving an empty name.
    return {};
}

const QStringList& storeTableColumns(StoreTable table) {
    // Function-local statics are built once on first use and returned by reference, so the lists
    // stay valid for the program's lifetime.
    static const QStringList playlist{QStringLiteral("order"), QStringLiteral("playlistName")};
    static const QStringList songs{QStringLiteral("songID"), QStringLiteral("songOrder"),
                                   QStringLiteral("artistName")};
    static const QStringList favourite{QStringLiteral("index"), QStringLiteral("songName"),
                                       QStringLiteral("songURL"), QStringLiteral("sourceID"),
                                       QStringLiteral("artistName")};
    static const QStringList preset{QStringLiteral("title"), QStringLiteral("orderID"),
                                    QStringLiteral("eqSet")};
    static const QStringList recent{QStringLiteral("title"), QStringLiteral("orderID")};
    static const QStringList played{QStringLiteral("title"), QStringLiteral("totalCount")};
    switch (table) {
    case StoreTable::Playlist:
        return playlist;
    case StoreTable::Songs:
        return songs;
    case StoreTable::Favourite:
        return favourite;
    case StoreTable::MyPreset:
        return preset;
    case StoreTable::RecentSong:
        return recent;
    case StoreTable::MostlyPlayed:
        return played;
    case StoreTable::RadioFavoriteChannels:
    case StoreTable::RadioRecentChannels:
        return radioColumns;
    }
    // An out-of-range value falls back to the play-count columns.
    return played;
}

// Each inner list is one step of statements, and a single step creates every table. PlaylistSongs
// links playlists to songs with one row per pair. Its links are removed when either side is
// deleted while SQLite enforces foreign keys. Its index on song serves lookups from the song side,
// which the primary key, led by playlist, does not.
const QList<QStringList>& storeSchemaMigrations() {
    // "order" and "index" are SQL keywords, hence quoted wherever they appear.
    static const QList<QStringList> migrations{
        {
            QStringLiteral("CREATE TABLE Playlist (id INTEGER PRIMARY KEY, "
                           "\"order\" INTEGER NOT NULL DEFAULT 0, playlistName TEXT)"),
            QStringLiteral("CREATE TABLE Songs (id INTEGER PRIMARY KEY, songID TEXT, "
                           "songOrder INTEGER NOT NULL DEFAULT 0, artistName TEXT)"),
            QStringLiteral("CREATE TABLE PlaylistSongs ("
                           "playlist INTEGER NOT NULL REFERENCES Playlist(id) ON DELETE CASCADE, "
                           "song INTEGER NOT NULL REFERENCES Songs(id) ON DELETE CASCADE, "
                           "PRIMARY KEY (playlist, song)) WITHOUT ROWID"),
            QStringLiteral("CREATE INDEX PlaylistSongsBySong ON PlaylistSongs(song)"),
            QStringLiteral("CREATE TABLE Favourite (id INTEGER PRIMARY KEY, "
                           "\"index\" INTEGER NOT NULL DEFAULT 0, songName TEXT, songURL TEXT, "
                           "sourceID INTEGER NOT NULL DEFAULT 0, artistName TEXT)"),
            QStringLiteral("CREATE TABLE MyPreset (id INTEGER PRIMARY KEY, title TEXT, "
                           "orderID INTEGER NOT NULL DEFAULT 0, eqSet TEXT)"),
            QStringLiteral("CREATE TABLE RecentSong (id INTEGER PRIMARY KEY, title TEXT, "
                           "orderID INTEGER NOT NULL DEFAULT 0)"),
            QStringLiteral("CREATE TABLE MostlyPlayed (id INTEGER PRIMARY KEY, title TEXT, "
                           "totalCount INTEGER NOT NULL DEFAULT 0)"),
            radioTable(QStringLiteral("RadioFavoriteChannels")),
            radioTable(QStringLiteral("RadioRecentChannels")),
        },
    };
    return migrations;
}

} // namespace tonewell
