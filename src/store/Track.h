#pragma once

#include "store/DefaultManager.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace tonewell {

/// What kind of library asset a song is; decides which player plays it.
enum class AssetKind {
    protectedOrNoFile = 0, ///< protected, or without a file: the system player
    cloudItem = 1,         ///< only in the cloud: the system player
    localFile = 2,         ///< a file on the device: the effects engine
};

/// One playable song in memory. A reference type: two entries are the same track only when they
/// are the same object, so it is handled through `TrackRef` and compared by pointer. Created only
/// with every field given.
class Track {
public:
    Track(std::optional<QString> aTitle, std::optional<QString> anArtistName,
          std::optional<QString> anAlbumName, QString aDuration,
          std::optional<QString> aThumbImageSrc, std::optional<QByteArray> anArtWork,
          std::optional<QUrl> aTracksURL, std::optional<PlayerSourceStatus> aPlayerSourceStatus,
          std::optional<AssetKind> anAssetKind, bool favorited)
        : title(std::move(aTitle))
        , artistName(std::move(anArtistName))
        , albumName(std::move(anAlbumName))
        , duration(std::move(aDuration))
        , thumbImageSrc(std::move(aThumbImageSrc))
        , artWork(std::move(anArtWork))
        , tracksURL(std::move(aTracksURL))
        , playerSourceStatus(aPlayerSourceStatus)
        , assetKind(anAssetKind)
        , isFavorited(favorited) {}

    /// A file named by the user (a command line, a file manager's "open with"): it plays
    /// where it is, titled with its file name, as a file of unknown length.
    static std::shared_ptr<Track> forLocalFile(const QString& path);

    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    std::optional<QString> title; ///< key for play counts, recent songs and file lookup
    std::optional<QString> artistName;
    std::optional<QString> albumName;
    QString duration; ///< display text: "00:00" for files, empty for library songs
    std::optional<QString> thumbImageSrc;
    std::optional<QByteArray> artWork; ///< encoded image data of the library artwork
    std::optional<QUrl> tracksURL;     ///< the file to play
    std::optional<PlayerSourceStatus> playerSourceStatus;
    std::optional<AssetKind> assetKind;
    bool isFavorited;
};

using TrackRef = std::shared_ptr<Track>;

} // namespace tonewell
