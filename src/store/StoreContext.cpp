/*
 * Holds the store's records in memory and moves them to and from a StoreDatabase. load reads each
 * table in turn into a RecordTable or the PlaylistLinks, marking nothing as pending, while edits
 * through the tables mark the shared StoreChanges. write hands those changes to the database with
 * row as the source of each record's column values. After the caller's commit, settle moves every
 * inserted record from its temporary id to its file id and clears what was pending.
 */
#include "store/StoreContext.h"

#include <QSqlQuery>

namespace tonewell {

namespace {

// An absent value is stored as NULL and a present one, even empty, as text: the two stay apart.
QVariant text(const std::optional<QString>& value) {
    if (!value)
        return {};
    // A null QString would bind as SQL NULL, so a present but null string becomes an empty one
    // before binding.
    return value->isNull() ? QString::fromLatin1("") : *value;
}

// An SQL NULL reads back as absent, the counterpart of the binding helper above.
std::optional<QString> text(const QSqlQuery& query, int column) {
    if (query.isNull(column))
        return std::nullopt;
    return query.value(column).toString();
}

qint64 integer(const QSqlQuery& query, int column) {
    return query.value(column).toLongLong();
}

// Read as 64-bit and cast to the records' 32-bit fields.
qint32 integer32(const QSqlQuery& query, int column) {
    return static_cast<qint32>(query.value(column).toLongLong());
}

// Title accessors handed to the indexed tables; each returns the field its table groups records
// by.
const std::optional<QString>& songTitle(const PlaylistEntry& song) {
    return song.songID;
}
const std::optional<QString>& favouriteTitle(const Favourite& favourite) {
    return favourite.songName;
}
const std::optional<QString>& playedTitle(const PlayCount& played) {
    return played.title;
}

// Column 0 is the id, as selectSql puts it first; the rest follow the channel tables' column
// order: texts in 1 to 9, then bitrate and orderID.
RadioChannel channelFromRow(const QSqlQuery& query) {
    RadioChannel channel;
    channel.id = integer(query, 0);
    channel.name = text(query, 1);
    channel.url = text(query, 2);
    channel.url_resolved = text(query, 3);
    channel.homepage = text(query, 4);
    channel.favicon = text(query, 5);
    channel.country = text(query, 6);
    channel.countrycode = text(query, 7);
    channel.language = text(query, 8);
    channel.languagecodes = text(query, 9);
    channel.bitrate = integer(query, 10);
    channel.orderID = integer(query, 11);
    return channel;
}

// Values in column order without the id, as the insert and update statements bind them; the update
// binds the id after these.
QVariantList channelRow(const RadioChannel& c) {
    return {text(c.name),          text(c.url),         text(c.url_resolved), text(c.homepage),
            text(c.favicon),       text(c.country),     text(c.countrycode),  text(c.language),
            text(c.languagecodes), QVariant(c.bitrate), QVariant(c.orderID)};
}

} // namespace

// Linking an already linked pair leaves the sets unchanged but still records it, and cancels any
// pending unlink of the pair.
void PlaylistLinks::link(qint64 playlist, qint64 song) {
    m_songsOf[playlist].insert(song);
    m_playlistsOf[song].insert(playlist);
    m_changes.markLinked({playlist, song});
}

void PlaylistLinks::unlink(qint64 playlist, qint64 song) {
    // A pair that is not linked records no change.
    if (!isLinked(playlist, song))
        return;
    // The two maps mirror each other, so once isLinked found the pair both finds succeed; emptied
    // sets are erased so no key keeps an empty set.
    auto songs = m_songsOf.find(playlist);
    songs->remove(song);
    if (songs->isEmpty())
        m_songsOf.erase(songs);
    auto playlists = m_playlistsOf.find(song);
    playlists->remove(playlist);
    if (playlists->isEmpty())
        m_playlistsOf.erase(playlists);
    m_changes.markUnlinked({playlist, song});
}

// Rows read from the file are already there, so nothing is marked.
void PlaylistLinks::load(qint64 playlist, qint64 song) {
    m_songsOf[playlist].insert(song);
    m_playlistsOf[song].insert(playlist);
}

void PlaylistLinks::renamePlaylist(qint64 from, qint64 to) {
    const auto songs = m_songsOf.find(from);
    if (songs == m_songsOf.end())
        return;
    // Copied before the erase, which invalidates the iterator it is read through; e.g. a playlist
    // renamed from 2^62 to 7 with songs 3 and 4 ends with m_songsOf[7] = {3, 4} and both songs'
    // sets holding 7.
    const QSet<qint64> held = *songs;
    m_songsOf.erase(songs);
    m_songsOf.insert(to, held);
    for (qint64 song : held) {
        QSet<qint64>& playlists = m_playlistsOf[song];
        playlists.remove(from);
        playlists.insert(to);
    }
}

// As renamePlaylist with the roles swapped: the entry's playlists move to the new key and each of
// those playlists' sets swaps the id.
void PlaylistLinks::renameSong(qint64 from, qint64 to) {
    const auto playlists = m_playlistsOf.find(from);
    if (playlists == m_playlistsOf.end())
        return;
    const QSet<qint64> holders = *playlists;
    m_playlistsOf.erase(playlists);
    m_playlistsOf.insert(to, holders);
    for (qint64 playlist : holders) {
        QSet<qint64>& songs = m_songsOf[playlist];
        songs.remove(from);
        songs.insert(to);
    }
}

bool PlaylistLinks::isLinked(qint64 playlist, qint64 song) const {
    const auto it = m_playlistsOf.constFind(song);
    return it != m_playlistsOf.cend() && it->contains(playlist);
}

// All tables share m_changes and the ids; only songs, favourites and mostPlayed get a title
// accessor, so only they keep a title index.
StoreContext::StoreContext(TemporaryIds& ids)
    : playlists(StoreTable::Playlist, m_changes, ids)
    , songs(StoreTable::Songs, m_changes, ids, &songTitle)
    , links(m_changes)
    , favourites(StoreTable::Favourite, m_changes, ids, &favouriteTitle)
    , presets(StoreTable::MyPreset, m_changes, ids)
    , recentSongs(StoreTable::RecentSong, m_changes, ids)
    , mostPlayed(StoreTable::MostlyPlayed, m_changes, ids, &playedTitle)
    , favoriteChannels(StoreTable::RadioFavoriteChannels, m_changes, ids)
    , recentChannels(StoreTable::RadioRecentChannels, m_changes, ids)
    , m_ids(ids) {
}

// Tables are read in a fixed order and the first failure skips the rest, leaving the records read
// so far in memory. Column 0 is always the id, then the table's columns in order.
std::optional<QString> StoreContext::load(StoreDatabase& database) {
    std::optional<QString> error =
        database.readRows(StoreTable::Playlist, [this](const QSqlQuery& q) {
            playlists.load({integer(q, 0), integer32(q, 1), text(q, 2)});
        });
    if (!error)
        error = database.readRows(StoreTable::Songs, [this](const QSqlQuery& q) {
            songs.load({integer(q, 0), text(q, 1), integer32(q, 2), text(q, 3)});
        });
    if (!error)
        error = database.readLinks(
            [this](qint64 playlist, qint64 song) { links.load(playlist, song); });
    if (!error)
        error = database.readRows(StoreTable::Favourite, [this](const QSqlQuery& q) {
            favourites.load(
                {integer(q, 0), integer(q, 1), text(q, 2), text(q, 3), integer(q, 4), text(q, 5)});
        });
    if (!error)
        error = database.readRows(StoreTable::MyPreset, [this](const QSqlQuery& q) {
            presets.load({integer(q, 0), text(q, 1), integer32(q, 2), text(q, 3)});
        });
    if (!error)
        error = database.readRows(StoreTable::RecentSong, [this](const QSqlQuery& q) {
            recentSongs.load({integer(q, 0), text(q, 1), integer32(q, 2)});
        });
    if (!error)
        error = database.readRows(StoreTable::MostlyPlayed, [this](const QSqlQuery& q) {
            mostPlayed.load({integer(q, 0), text(q, 1), integer32(q, 2)});
        });
    if (!error)
        error = database.readRows(StoreTable::RadioFavoriteChannels, [this](const QSqlQuery& q) {
            favoriteChannels.load(channelFromRow(q));
        });
    if (!error)
        error = database.readRows(StoreTable::RadioRecentChannels, [this](const QSqlQuery& q) {
            recentChannels.load(channelFromRow(q));
        });
    return error;
}

std::optional<QString> StoreContext::write(StoreDatabase& database,
                                           QList<StoreDatabase::NewRow>* added) {
    // With nothing pending the database is not touched and `added` is left as it was.
    if (m_changes.isEmpty())
        return std::nullopt;
    return database.write(
        m_changes, [this](StoreTable table, qint64 id) { return row(table, id); }, added);
}

void StoreContext::settle(const QList<StoreDatabase::NewRow>& added) {
    // The TemporaryIds mapping lets ids still held elsewhere resolve to the renamed record through
    // find, edit and remove.
    for (const StoreDatabase::NewRow& row : added) {
        rename(row.table, row.temporaryId, row.id);
        m_ids.written(row.temporaryId, row.id);
    }
    // Only correct after a commit: clearing after a failed write would drop changes the file never
    // got.
    m_changes.clear();
}

void StoreContext::rename(StoreTable table, qint64 from, qint64 to) {
    // Playlists and entries also move their ends in the links, so the in-memory relation uses file
    // ids too.
    switch (table) {
    case StoreTable::Playlist:
        playlists.rename(from, to);
        links.renamePlaylist(from, to);
        return;
    case StoreTable::Songs:
        songs.rename(from, to);
        links.renameSong(from, to);
        return;
    case StoreTable::Favourite:
        favourites.rename(from, to);
        return;
    case StoreTable::MyPreset:
        presets.rename(from, to);
        return;
    case StoreTable::RecentSong:
        recentSongs.rename(from, to);
        return;
    case StoreTable::MostlyPlayed:
        mostPlayed.rename(from, to);
        return;
    case StoreTable::RadioFavoriteChannels:
        favoriteChannels.rename(from, to);
        return;
    case StoreTable::RadioRecentChannels:
        recentChannels.rename(from, to);
        return;
    }
}

QVariantList StoreContext::row(StoreTable table, qint64 id) const {
    // Only records present in memory are ever marked as written.
    switch (table) {
    // Values come in the table's column order, since the database binds them by position.
    case StoreTable::Playlist: {
        const Playlist& p = *playlists.find(id);
        return {QVariant(p.order), text(p.playlistName)};
    }
    case StoreTable::Songs: {
        const PlaylistEntry& s = *songs.find(id);
        return {text(s.songID), QVariant(s.songOrder), text(s.artistName)};
    }
    case StoreTable::Favourite: {
        const Favourite& f = *favourites.find(id);
        return {QVariant(f.index), text(f.songName), text(f.songURL), QVariant(f.sourceID),
                text(f.artistName)};
    }
    case StoreTable::MyPreset: {
        const CustomPreset& p = *presets.find(id);
        return {text(p.title), QVariant(p.orderID), text(p.eqSet)};
    }
    case StoreTable::RecentSong: {
        const RecentSong& r = *recentSongs.find(id);
        return {text(r.title), QVariant(r.orderID)};
    }
    case StoreTable::MostlyPlayed: {
        const PlayCount& m = *mostPlayed.find(id);
        return {text(m.title), QVariant(m.totalCount)};
    }
    case StoreTable::RadioFavoriteChannels:
        return channelRow(*favoriteChannels.find(id));
    case StoreTable::RadioRecentChannels:
        return channelRow(*recentChannels.find(id));
    }
    // Reached only for a StoreTable value outside the listed cases.
    return {};
}

} // namespace tonewell
