#pragma once

#include <QString>
#include <optional>

namespace tonewell {

/// The store's records as the operations hand them out: plain values, each with the row id
/// that names it in later operations. Optional fields may be absent in the store.
struct Playlist {
    qint64 id = 0;
    qint32 order = 0; ///< position in the list, 0-based, dense
    std::optional<QString> playlistName;
    bool operator==(const Playlist&) const = default;
};

struct PlaylistEntry {
    qint64 id = 0;
    std::optional<QString> songID; ///< the track's title
    qint32 songOrder = 0;          ///< position in its playlist (gaps allowed)
    std::optional<QString> artistName;
    bool operator==(const PlaylistEntry&) const = default;
};

struct Favourite {
    qint64 id = 0;
    qint64 index = 0; ///< favourites that existed when this one was added
    std::optional<QString> songName;
    std::optional<QString> songURL; ///< absolute URL text
    qint64 sourceID = 0;            ///< the track's source kind, 0 when none
    std::optional<QString> artistName;
    bool operator==(const Favourite&) const = default;
};

struct CustomPreset {
    qint64 id = 0;
    std::optional<QString> title;
    qint32 orderID = 0;
    std::optional<QString> eqSet; ///< gain text
    bool operator==(const CustomPreset&) const = default;
};

struct RecentSong {
    qint64 id = 0;
    std::optional<QString> title;
    qint32 orderID = 0; ///< larger is more recent
    bool operator==(const RecentSong&) const = default;
};

struct PlayCount {
    qint64 id = 0;
    std::optional<QString> title;
    qint32 totalCount = 0;
    bool operator==(const PlayCount&) const = default;
};

/// A station as the two radio lists keep it: eleven fields of the directory's record.
struct RadioChannel {
    qint64 id = 0;
    std::optional<QString> name;
    std::optional<QString> url;
    std::optional<QString> url_resolved;
    std::optional<QString> homepage;
    std::optional<QString> favicon;
    std::optional<QString> country;
    std::optional<QString> countrycode;
    std::optional<QString> language;
    std::optional<QString> languagecodes;
    qint64 bitrate = 0;
    qint64 orderID = 0;
    bool operator==(const RadioChannel&) const = default;
};

} // namespace tonewell
