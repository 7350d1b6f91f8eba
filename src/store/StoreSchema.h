#pragma once

#include <QString>
#include <QStringList>
#include <array>

namespace tonewell {

/// The store's record tables. Every table has an integer `id` primary key followed by the
/// columns `storeTableColumns` lists; the playlist-entry relation lives in `PlaylistSongs`.
enum class StoreTable {
    Playlist,
    Songs,
    Favourite,
    MyPreset,
    RecentSong,
    MostlyPlayed,
    RadioFavoriteChannels,
    RadioRecentChannels,
};
inline constexpr int storeTableCount = 8;

inline constexpr std::array<StoreTable, storeTableCount> allStoreTables{
    StoreTable::Playlist,
    StoreTable::Songs,
    StoreTable::Favourite,
    StoreTable::MyPreset,
    StoreTable::RecentSong,
    StoreTable::MostlyPlayed,
    StoreTable::RadioFavoriteChannels,
    StoreTable::RadioRecentChannels,
};

/// The table's name in the file.
QString storeTableName(StoreTable table);
/// The table's columns after `id`, in the order rows are written and read.
const QStringList& storeTableColumns(StoreTable table);

/// Numbered schema migrations: entry i brings a file from `PRAGMA user_version` i to i + 1.
/// Entries are only ever appended.
const QList<QStringList>& storeSchemaMigrations();

} // namespace tonewell
