#pragma once

#include "ui/LibraryListModels.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <optional>

namespace tonewell {

class LibrarySource;
class LibraryStore;
class PlayerBridge;
class PlayerPage;

/// The Home tab: the device library's permission, its songs, albums, artists and playlists,
/// the recently and most played rows, search, and the library's alerts. Main thread only.
class HomeScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool authorized READ isAuthorized NOTIFY authorizationChanged)
    Q_PROPERTY(QStringList foldersTried READ foldersTried CONSTANT)
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool hideSongsWithoutAudio READ hidesSongsWithoutAudio WRITE
                   setHidesSongsWithoutAudio NOTIFY hideSongsWithoutAudioChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QStringList explanationTexts READ explanationTexts CONSTANT)
    /// The song that plays goes through the system player: no effect reaches it.
    Q_PROPERTY(bool systemPlayerSong READ isSystemPlayerSong NOTIFY systemPlayerSongChanged)
    Q_PROPERTY(tonewell::LibraryTrackModel* songs READ songs CONSTANT)
    Q_PROPERTY(tonewell::LibraryTrackModel* recent READ recent CONSTANT)
    Q_PROPERTY(tonewell::LibraryTrackModel* mostPlayed READ mostPlayed CONSTANT)
    Q_PROPERTY(tonewell::LibraryTrackModel* searchResults READ searchResults CONSTANT)
    Q_PROPERTY(tonewell::LibraryCollectionModel* albums READ albums CONSTANT)
    Q_PROPERTY(tonewell::LibraryCollectionModel* artists READ artists CONSTANT)
    Q_PROPERTY(tonewell::LibraryCollectionModel* playlists READ playlists CONSTANT)
public:
    /// Which list a row belongs to, for play() and playCollection() (as its number).
    enum class Row {
        song = 0,
        recent = 1,
        mostPlayed = 2,
        album = 3,
        artist = 4,
        playlist = 5,
        searchResult = 6
    };
    Q_ENUM(Row)

    /// Nothing is owned; `store` may be null.
    HomeScreen(LibrarySource& source, PlayerPage& page, PlayerBridge& bridge, LibraryStore* store,
               QStringList foldersTried, QObject* parent = nullptr);

    bool isAuthorized() const { return m_authorized; }
    QStringList foldersTried() const { return m_foldersTried; }
    bool isLoading() const;
    bool hidesSongsWithoutAudio() const;
    void setHidesSongsWithoutAudio(bool hide);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    static QStringList explanationTexts();
    bool isSystemPlayerSong() const;

    LibraryTrackModel* songs() { return &m_songs; }
    LibraryTrackModel* recent() { return &m_recent; }
    LibraryTrackModel* mostPlayed() { return &m_mostPlayed; }
    LibraryTrackModel* searchResults() { return &m_searchResults; }
    LibraryCollectionModel* albums() { return &m_albums; }
    LibraryCollectionModel* artists() { return &m_artists; }
    LibraryCollectionModel* playlists() { return &m_playlists; }

    /// Asks for access when it was never asked, and loads the library when it is granted.
    Q_INVOKABLE void refresh();
    /// A tap on row `row` of the songs, recent or most played list: that list becomes the
    /// queue and the song plays.
    Q_INVOKABLE void play(int list, int row);
    /// A tap on an album, artist or library playlist: its songs become the queue from the first.
    Q_INVOKABLE void playCollection(int list, int row);
    /// A tap on a search result: it moves to the front of the results, the results become the
    /// queue and it plays.
    Q_INVOKABLE void playSearchResult(int row);

    /// The song at `row` of the songs, recent, most played or search results list; null when
    /// there is none.
    TrackRef trackAt(int list, int row);
    /// Whether `track` may go into a playlist; when not, the "Unable to Add" alert is
    /// requested.
    bool mayAddToPlaylist(const Track& track);

    /// The alert for asking effects of the song `title` that the system player plays:
    /// {title, message, secondButton}; empty for a song without a title.
    Q_INVOKABLE QVariantMap protectedSongAlert(const QString& title);
    /// The alert's second button: opens its link, or the song's store link (fetched when none
    /// is cached; "No Internet" when the network is down).
    Q_INVOKABLE void alertSecondButton();

Q_SIGNALS:
    void authorizationChanged();
    void loadingChanged();
    void hideSongsWithoutAudioChanged();
    void searchTextChanged();
    void systemPlayerSongChanged();
    /// The desktop should open `url` (a store page, the music folder).
    void openUrlRequested(const QUrl& url);
    /// An alert with one "OK" button.
    void alertRequested(const QString& title, const QString& message);

private:
    void loaded();
    void updateRows();
    void updateSearch();
    LibraryTrackModel* listFor(Row list);

    LibrarySource& m_source;
    PlayerPage& m_page;
    PlayerBridge& m_bridge;
    LibraryStore* m_store;
    QStringList m_foldersTried;
    bool m_authorized = false;
    QString m_searchText;
    QList<MediaItem> m_searchItems;
    QVariantMap m_pendingAlert;
    std::optional<MediaItem> m_pendingAlertItem;
    LibraryTrackModel m_songs;
    LibraryTrackModel m_recent;
    LibraryTrackModel m_mostPlayed;
    LibraryTrackModel m_searchResults;
    LibraryCollectionModel m_albums;
    LibraryCollectionModel m_artists;
    LibraryCollectionModel m_playlists;
};

} // namespace tonewell
