#pragma once

#include "platform/media/MediaItem.h"
#include "store/Track.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace tonewell {

class DefaultManager;
class LibraryStore;
class MediaLibrary;

/// An alert the library's screens show: a title, a message and, besides the cancel or "OK"
/// button, an optional second button that opens `link` (or the store link when `storeLink`).
struct LibraryAlert {
    QString title;
    QString message;
    QString secondButton; ///< empty: one "OK" button
    QUrl link;
    /// The second button opens the song's store link, fetched when none is cached.
    bool storeLink = false;
    MediaItem item;
};

/// The device music library as a source of songs: permission, the two conversions of a library
/// item into a track, the home screen's lists loaded in the background, search with the setting
/// that hides songs without audio, the lookup that plays a song through the system player, the
/// alerts for songs that cannot be played or take no effects, and the store-link lookup.
/// Main thread only, but the load's conversion runs on a worker thread.
class LibrarySource : public QObject {
    Q_OBJECT
public:
    /// Where the links of the alerts lead.
    struct Links {
        QUrl library;              ///< the user's music library (the first music folder)
        QString songPrefix;        ///< a song's store page, the store identifier appended
        QUrl storeDefault;         ///< the store's front page
        QStringList searchServers; ///< two store-search servers: lookup, prefetch
        /// TONEWELL_STORE_SEARCH_URLS (two, comma-separated) and TONEWELL_STORE_URL; the library
        /// link is the first of `folders`.
        static Links fromEnvironment(const QStringList& folders);
    };
    /// Whether the Internet can be reached now.
    using InternetCheck = std::function<bool()>;

    /// Nothing is owned; `store` may be null (no recent or most played rows).
    LibrarySource(MediaLibrary& library, DefaultManager& defaults, LibraryStore* store, Links links,
                  InternetCheck internet = {}, QObject* parent = nullptr);
    ~LibrarySource() override;

    MediaLibrary& library() const { return m_library; }
    bool isLibraryAuthorized() const;
    /// Whether a song titled exactly `title` is in the library.
    bool checkItemAddedToLibrary(const QString& title) const;
    std::optional<MediaItem> mediaItemWithName(const QString& title) const;

    /// The rule for search results and single items: protected or without audio 0, cloud 1,
    /// else 2 with the file as the track's URL.
    static TrackRef trackFromItem(const MediaItem& item);
    /// The all-songs list's rule: without audio 0, cloud 1, else 2 (protection is only logged).
    static TrackRef trackFromItemForLibraryLoad(const MediaItem& item);

    /// The setting that hides songs without audio from lists, recents and search.
    bool hidesSongsWithoutAudio() const;
    void setHidesSongsWithoutAudio(bool hide);

    /// Songs whose title contains `text` (case and accents ignored), without audio-less ones
    /// while they are hidden.
    QList<MediaItem> search(const QString& text) const;
    /// Finds the library song to hand to the system player, by exact title and artist (none
    /// as empty), logging which way the lookup went. None: "Unable to Play".
    std::optional<MediaItem> lookUpForPlay(const std::optional<QString>& title,
                                           const std::optional<QString>& artist) const;

    /// The alert for asking effects of the song `title` that the system player plays; none
    /// for a song without a title.
    std::optional<LibraryAlert> protectedSongAlert(const QString& title) const;
    static LibraryAlert unableToPlayAlert();
    static LibraryAlert unableToAddAlert();
    /// "Unable to Add" for a library song whose title the library no longer holds (a stored
    /// playlist's song that left the music folders); none for any other track.
    std::optional<LibraryAlert> addToPlaylistRefusal(const Track& track) const;
    static LibraryAlert noInternetAlert();
    /// The texts of the screen that explains why protected songs take no effects.
    static QStringList explanationTexts();
    bool isInternetReachable() const;

    /// The store-search request for `item` to server `server` (0 lookup, 1 prefetch).
    QUrl storeLinkRequestUrl(const MediaItem& item, int server = 0) const;
    /// Asks the first store-search server for the song's link and hands `open` the link, or
    /// the store's front page when the answer is no link. `open` runs on the main thread.
    void requestStoreLink(const MediaItem& item, std::function<void(const QUrl&)> open);
    /// Asks the second server and keeps the answer as the cached store link.
    void prefetchStoreLink(const MediaItem& item);
    const std::optional<QUrl>& cachedStoreLink() const { return m_cachedStoreLink; }
    const Links& links() const { return m_links; }

    /// Loads the home screen's lists: returns at once, `libraryLoaded` follows. Nothing happens
    /// when the library has no songs.
    void load();
    bool isLoading() const { return m_loading; }
    const QList<TrackRef>& allSongs() const { return m_allSongs; }
    const QList<MediaCollection>& albums() const { return m_albums; }
    const QList<MediaCollection>& artists() const { return m_artists; }
    const QList<MediaCollection>& playlists() const { return m_playlists; }
    /// The store's recent titles, most recent first, each the first all-songs track of that
    /// title (without audio-less ones while they are hidden).
    QList<TrackRef> recentTracks() const;
    /// The store's most played titles matched the same way.
    QList<TrackRef> mostPlayedTracks() const;

    /// The store's song lookup for stored playlists and favourites.
    TrackRef findSong(const QString& title, const std::optional<QString>& artist) const;

Q_SIGNALS:
    void libraryLoaded();
    void hideSettingChanged(bool hide);
    /// The cached store link changed.
    void storeLinkCached(const QUrl& link);

private:
    TrackRef firstWithTitle(const QString& title) const;
    QNetworkAccessManager& network();
    void askStoreServer(const QUrl& request, std::function<void(const QString& body)> done);

    MediaLibrary& m_library;
    DefaultManager& m_defaults;
    LibraryStore* m_store;
    Links m_links;
    InternetCheck m_internet;
    QNetworkAccessManager* m_network = nullptr;
    std::optional<QUrl> m_cachedStoreLink;
    QList<TrackRef> m_allSongs;
    QList<MediaCollection> m_albums;
    QList<MediaCollection> m_artists;
    QList<MediaCollection> m_playlists;
    bool m_loading = false;
    quint64 m_loadGeneration = 0;
};

} // namespace tonewell
