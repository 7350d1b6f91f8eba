#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>

namespace tonewell {

/// Whether the app may read the music library.
enum class MediaAuthorization { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

/// One song of the music library.
struct MediaItem {
    int64_t persistentId = 0;
    QString title;
    QString artist;
    QString album;
    /// A file on this machine, or the http(s) address of a cloud item; empty when the song has
    /// no audio anywhere.
    QUrl assetUrl;
    /// Its audio is encrypted: nothing here can decode it.
    bool hasProtectedAsset = false;
    /// An entry of a library playlist that points at the network: no data on this machine.
    bool isCloudItem = false;
    /// The store's identifier of the song; "0" when the file names none.
    QString playbackStoreId = QStringLiteral("0");
    int albumTrackNumber = 0;
    /// Seconds.
    double playbackDuration = 0;
    /// A cover image file beside the song (cover.jpg, folder.jpg); empty when there is none.
    QString coverFile;
};

/// Songs grouped under one name: an album, an artist or a library playlist.
struct MediaCollection {
    QString name;
    QList<MediaItem> items;
};

/// A library query's filter: all predicates must hold.
struct MediaPredicate {
    enum class Property { title, artist };
    enum class Comparison { equalTo, contains };
    Property property;
    QString value;
    Comparison comparison = Comparison::equalTo;
};

using MediaQuery = QList<MediaPredicate>;

} // namespace tonewell
