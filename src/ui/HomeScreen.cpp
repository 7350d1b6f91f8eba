/*
 * Drives the home screen from the media library source. Once the library loads, it fills the song,
 * album, artist and playlist models, and it keeps the recent and most-played rows and the search
 * results current. refresh first settles media permission, asking once when the status is
 * undetermined and retrying after the answer, then starts a load whose end arrives as loaded.
 * Playing from any list sets the bridge's source to the library and its queue to that list before
 * the player page starts a track. A protected song's alert is kept pending so that its second
 * button can open a link or fetch a store link.
 */
#include "ui/HomeScreen.h"

#include "platform/media/MediaLibrary.h"
#include "playback/LibrarySource.h"
#include "playback/PlayerBridge.h"
#include "playback/PlayerPage.h"
#include "store/LibraryStore.h"

namespace tonewell {

namespace {
// Converts media items into tracks in the same order; each call makes new track objects.
QList<TrackRef> bridged(const QList<MediaItem>& items) {
    QList<TrackRef> tracks;
    tracks.reserve(items.size());
    for (const MediaItem& item : items)
        tracks.append(LibrarySource::trackFromItem(item));
    return tracks;
}
} // namespace

HomeScreen::HomeScreen(LibrarySource& source, PlayerPage& page, PlayerBridge& bridge,
                       LibraryStore* store, QStringList foldersTried, QObject* parent)
    : QObject(parent)
    , m_source(source)
    , m_page(page)
    , m_bridge(bridge)
    , m_store(store)
    , m_foldersTried(std::move(foldersTried)) {
    connect(&m_source, &LibrarySource::libraryLoaded, this, &HomeScreen::loaded);
    // A rescan (the folders changed) loads the lists again.
    connect(&m_source.library(), &MediaLibrary::changed, this, &HomeScreen::refresh,
            Qt::QueuedConnection);
    // A started track can change the recent and most-played rows, so both are rebuilt.
    connect(&m_page, &PlayerPage::trackStarted, this, [this](const TrackRef& track) {
        updateRows();
        // A song for the system player may be asked effects of: its store link is ready.
        if (track && track->playerSourceStatus == PlayerSourceStatus::library &&
            !track->tracksURL && track->title && m_source.isInternetReachable())
            if (const std::optional<MediaItem> item = m_source.mediaItemWithName(*track->title))
                m_source.prefetchStoreLink(*item);
    });
    // The store is optional; without one, the most-played row is rebuilt only on loads and track
    // starts.
    if (m_store)
        connect(m_store, &LibraryStore::mostPlayedChanged, this, &HomeScreen::updateRows);
    connect(&m_page, &PlayerPage::currentTrackChanged, this, &HomeScreen::systemPlayerSongChanged);
}

bool HomeScreen::isSystemPlayerSong() const {
    const TrackRef track = m_page.currentTrack();
    // A library song with no tracks URL is one the system player plays; trackStarted uses the same
    // test before prefetching.
    return track && track->playerSourceStatus == PlayerSourceStatus::library && !track->tracksURL;
}

bool HomeScreen::isLoading() const {
    return m_source.isLoading();
}

bool HomeScreen::hidesSongsWithoutAudio() const {
    return m_source.hidesSongsWithoutAudio();
}

void HomeScreen::setHidesSongsWithoutAudio(bool hide) {
    // An unchanged value returns early, so no signal or reload follows.
    if (hide == hidesSongsWithoutAudio())
        return;
    m_source.setHidesSongsWithoutAudio(hide);
    Q_EMIT hideSongsWithoutAudioChanged();
    // The library screens follow the setting at once.
    refresh();
    updateSearch();
}

void HomeScreen::setSearchText(const QString& text) {
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    updateSearch();
}

QStringList HomeScreen::explanationTexts() {
    return LibrarySource::explanationTexts();
}

void HomeScreen::refresh() {
    const MediaAuthorization status = m_source.library().authorizationStatus();
    // While permission is undetermined, this asks for it and runs refresh again on the event loop
    // once answered. The answer itself is unused, because the next refresh reads the status
    // afresh.
    if (status == MediaAuthorization::notDetermined) {
        m_source.library().requestAuthorization(
            [self = QPointer<HomeScreen>(this)](MediaAuthorization) {
                if (self)
                    QMetaObject::invokeMethod(self, &HomeScreen::refresh, Qt::QueuedConnection);
            });
        return;
    }
    const bool authorized = status == MediaAuthorization::authorized;
    if (authorized != m_authorized) {
        m_authorized = authorized;
        Q_EMIT authorizationChanged();
    }
    if (!authorized)
        return;
    m_source.load();
    // loadingChanged is sent here and again from loaded, so a view can show the loading state
    // between the two.
    Q_EMIT loadingChanged();
}

void HomeScreen::loaded() {
    m_songs.setTracks(m_source.allSongs());
    m_albums.setCollections(m_source.albums());
    m_artists.setCollections(m_source.artists());
    m_playlists.setCollections(m_source.playlists());
    updateRows();
    updateSearch();
    Q_EMIT loadingChanged();
}

void HomeScreen::updateRows() {
    m_recent.setTracks(m_source.recentTracks());
    m_mostPlayed.setTracks(m_source.mostPlayedTracks());
}

void HomeScreen::updateSearch() {
    // An empty search text clears the results without querying the source. The items are kept
    // because playSearchResult reorders them rather than the converted tracks.
    m_searchItems = m_searchText.isEmpty() ? QList<MediaItem>() : m_source.search(m_searchText);
    m_searchResults.setTracks(bridged(m_searchItems));
}

LibraryTrackModel* HomeScreen::listFor(Row list) {
    switch (list) {
    case Row::recent:
        return &m_recent;
    case Row::mostPlayed:
        return &m_mostPlayed;
    case Row::searchResult:
        return &m_searchResults;
    default:
        // Any other number, including album, artist and playlist, falls back to the full song
        // list.
        return &m_songs;
    }
}

TrackRef HomeScreen::trackAt(int list, int row) {
    const QList<TrackRef>& tracks = listFor(Row(list))->tracks();
    // A row out of range gives a null track instead of failing.
    return row >= 0 && row < tracks.size() ? tracks[row] : nullptr;
}

bool HomeScreen::mayAddToPlaylist(const Track& track) {
    const std::optional<LibraryAlert> refusal = m_source.addToPlaylistRefusal(track);
    // A refused track is reported through alertRequested before false is returned.
    if (refusal)
        Q_EMIT alertRequested(refusal->title, refusal->message);
    return !refusal;
}

void HomeScreen::play(int list, int row) {
    const QList<TrackRef> tracks = listFor(Row(list))->tracks();
    if (row < 0 || row >= tracks.size())
        return;
    m_bridge.setPlayerSourceStatus(PlayerSourceStatus::library);
    m_bridge.setGlobalTracksArray(tracks);
    m_page.playTrack(tracks[row], true, true);
}

void HomeScreen::playCollection(int list, int row) {
    // Any number other than album or artist picks the playlists.
    const LibraryCollectionModel& model =
        Row(list) == Row::album ? m_albums : (Row(list) == Row::artist ? m_artists : m_playlists);
    if (row < 0 || row >= model.collections().size())
        return;
    const QList<TrackRef> tracks = bridged(model.collections()[row].items);
    // An empty collection starts nothing and leaves the queue as it was.
    if (tracks.isEmpty())
        return;
    m_bridge.setPlayerSourceStatus(PlayerSourceStatus::library);
    m_bridge.setGlobalTracksArray(tracks);
    m_page.playTrack(tracks.front(), true, true);
}

void HomeScreen::playSearchResult(int row) {
    if (row < 0 || row >= m_searchItems.size())
        return;
    QList<MediaItem> items = m_searchItems;
    // The chosen result moves to the front, so the queue starts with it. For example, row 2 of
    // [a,b,c,d] gives the queue [c,a,b,d].
    items.move(row, 0);
    m_bridge.setPlayerSourceStatus(PlayerSourceStatus::library);
    m_bridge.setGlobalTracksArray(bridged(items));
    // A fresh conversion: the queue's first entry is an equal track, not the same object.
    m_page.playTrack(LibrarySource::trackFromItem(items.front()), true, true);
}

QVariantMap HomeScreen::protectedSongAlert(const QString& title) {
    // The previous pending alert is cleared first, so a title without an alert leaves the second
    // button doing nothing.
    m_pendingAlert.clear();
    m_pendingAlertItem.reset();
    const std::optional<LibraryAlert> alert = m_source.protectedSongAlert(title);
    if (!alert)
        return {};
    m_pendingAlert = {{QStringLiteral("title"), alert->title},
                      {QStringLiteral("message"), alert->message},
                      {QStringLiteral("secondButton"), alert->secondButton},
                      {QStringLiteral("link"), alert->link},
                      {QStringLiteral("storeLink"), alert->storeLink}};
    if (alert->storeLink)
        m_pendingAlertItem = alert->item;
    return m_pendingAlert;
}

void HomeScreen::alertSecondButton() {
    if (m_pendingAlert.isEmpty())
        return;
    // Without the store link flag, the second button only opens the alert's own link, and only
    // when that link is valid.
    if (!m_pendingAlert.value(QStringLiteral("storeLink")).toBool()) {
        const QUrl link = m_pendingAlert.value(QStringLiteral("link")).toUrl();
        if (link.isValid())
            Q_EMIT openUrlRequested(link);
        return;
    }
    // A cached store link opens at once. Otherwise a link is fetched only when the internet is
    // reachable; if not, a no-internet alert is shown.
    if (const std::optional<QUrl>& cached = m_source.cachedStoreLink()) {
        Q_EMIT openUrlRequested(*cached);
        return;
    }
    if (!m_source.isInternetReachable()) {
        const LibraryAlert noInternet = LibrarySource::noInternetAlert();
        Q_EMIT alertRequested(noInternet.title, noInternet.message);
        return;
    }
    // The fetched link opens only if this screen still exists when it arrives.
    if (m_pendingAlertItem)
        m_source.requestStoreLink(*m_pendingAlertItem,
                                  [self = QPointer<HomeScreen>(this)](const QUrl& link) {
                                      if (self)
                                          Q_EMIT self->openUrlRequested(link);
                                  });
}

} // namespace tonewell
