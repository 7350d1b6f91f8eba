#include "playback/LibrarySource.h"

#include "platform/media/MediaLibrary.h"
#include "playback/PlaybackLog.h"
#include "store/DefaultManager.h"
#include "store/LibraryStore.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>

namespace tonewell {

namespace {

constexpr int kStoreRequestTimeoutMs = 60000;
const char* const kStoreSearchPath = "/istoresearch.php?term=";
/// What the query-allowed character set keeps unencoded besides letters, digits and "-._~".
const char* const kQueryAllowed = "!$&'()*+,/:;=?@";

const QString kDefaultSearchServers =
    QStringLiteral("https://search.tonewell.app,https://search2.tonewell.app");
const QString kDefaultStore = QStringLiteral("https://store.tonewell.app/");

TrackRef makeTrack(const MediaItem& item, AssetKind kind, bool singleSpaceTitle) {
    std::optional<QString> title = item.title;
    if (title->isEmpty())
        title = singleSpaceTitle ? std::optional<QString>(QStringLiteral(" ")) : std::nullopt;
    std::optional<QUrl> url;
    if (kind == AssetKind::localFile)
        url = item.assetUrl;
    return std::make_shared<Track>(
        title, item.artist.isEmpty() ? std::nullopt : std::optional<QString>(item.artist),
        item.album.isEmpty() ? std::nullopt : std::optional<QString>(item.album), QString(),
        std::nullopt, std::nullopt, url, PlayerSourceStatus::library, kind, false);
}

bool hasAudio(const MediaItem& item) {
    return !item.assetUrl.isEmpty();
}

} // namespace

LibrarySource::Links LibrarySource::Links::fromEnvironment(const QStringList& folders) {
    Links links;
    if (!folders.isEmpty())
        links.library = QUrl::fromLocalFile(folders.front());
    QString servers = qEnvironmentVariable("TONEWELL_STORE_SEARCH_URLS");
    if (servers.trimmed().isEmpty())
        servers = kDefaultSearchServers;
    for (const QString& server : servers.split(u',', Qt::SkipEmptyParts))
        links.searchServers << server.trimmed();
    QString store = qEnvironmentVariable("TONEWELL_STORE_URL");
    if (store.trimmed().isEmpty())
        store = kDefaultStore;
    links.storeDefault = QUrl(store);
    links.songPrefix =
        store + (store.endsWith(u'/') ? QString() : QStringLiteral("/")) + QStringLiteral("song/");
    return links;
}

LibrarySource::LibrarySource(MediaLibrary& library, DefaultManager& defaults, LibraryStore* store,
                             Links links, InternetCheck internet, QObject* parent)
    : QObject(parent)
    , m_library(library)
    , m_defaults(defaults)
    , m_store(store)
    , m_links(std::move(links))
    , m_internet(std::move(internet)) {
}

LibrarySource::~LibrarySource() = default;

bool LibrarySource::isLibraryAuthorized() const {
    return m_library.authorizationStatus() == MediaAuthorization::authorized;
}

bool LibrarySource::checkItemAddedToLibrary(const QString& title) const {
    return mediaItemWithName(title).has_value();
}

std::optional<MediaItem> LibrarySource::mediaItemWithName(const QString& title) const {
    const QList<MediaItem> found = m_library.items({{MediaPredicate::Property::title, title}});
    return found.isEmpty() ? std::nullopt : std::optional<MediaItem>(found.front());
}

TrackRef LibrarySource::trackFromItem(const MediaItem& item) {
    AssetKind kind = AssetKind::localFile;
    if (item.hasProtectedAsset || !hasAudio(item))
        kind = AssetKind::protectedOrNoFile;
    else if (item.isCloudItem)
        kind = AssetKind::cloudItem;
    return makeTrack(item, kind, true);
}

TrackRef LibrarySource::trackFromItemForLibraryLoad(const MediaItem& item) {
    AssetKind kind = AssetKind::localFile;
    if (!hasAudio(item))
        kind = AssetKind::protectedOrNoFile;
    else if (item.isCloudItem)
        kind = AssetKind::cloudItem;
    if (item.hasProtectedAsset)
        qCDebug(lcPlayback).noquote() << "hasProtectedAsset:" << item.title;
    return makeTrack(item, kind, false);
}

bool LibrarySource::hidesSongsWithoutAudio() const {
    return m_defaults.flag(DefaultManager::isDRMSongDisplayDisabledKey);
}

void LibrarySource::setHidesSongsWithoutAudio(bool hide) {
    if (hide == hidesSongsWithoutAudio())
        return;
    m_defaults.set(DefaultManager::isDRMSongDisplayDisabledKey, QVariant(hide));
    Q_EMIT hideSettingChanged(hide);
}

QList<MediaItem> LibrarySource::search(const QString& text) const {
    QList<MediaItem> found = m_library.items(
        {{MediaPredicate::Property::title, text, MediaPredicate::Comparison::contains}});
    if (hidesSongsWithoutAudio())
        found.removeIf([](const MediaItem& item) { return !hasAudio(item); });
    return found;
}

std::optional<MediaItem> LibrarySource::lookUpForPlay(const std::optional<QString>& title,
                                                      const std::optional<QString>& artist) const {
    // A library that cannot be read answers no query at all.
    std::optional<QList<MediaItem>> items;
    if (isLibraryAuthorized())
        items = m_library.items({{MediaPredicate::Property::title, title.value_or(QString())},
                                 {MediaPredicate::Property::artist, artist.value_or(QString())}});
    if (!items) {
        qCInfo(lcPlayback) << "__No items found from query__";
        return std::nullopt;
    }
    if (items->isEmpty()) {
        qCInfo(lcPlayback) << "__No items found from searchedItems__";
        return std::nullopt;
    }
    qCInfo(lcPlayback) << "__Items found from searchedItems__";
    return items->front();
}

std::optional<LibraryAlert> LibrarySource::protectedSongAlert(const QString& title) const {
    if (title.isEmpty())
        return std::nullopt;
    const std::optional<MediaItem> item = mediaItemWithName(title);
    if (!item)
        return LibraryAlert{
            QStringLiteral("Song Not in Library"),
            QStringLiteral("This track is not added to your music library. Please add it to "
                           "your library and download it."),
            QStringLiteral("Go to Library"),
            m_links.library,
            false,
            {}};
    if (item->isCloudItem) {
        const QUrl link = item->playbackStoreId == u"0"
                              ? m_links.library
                              : QUrl(m_links.songPrefix + item->playbackStoreId);
        return LibraryAlert{QStringLiteral("Song Not Downloaded"),
                            QStringLiteral("This track was found online in your music library. "
                                           "Please download it to your computer."),
                            QStringLiteral("Go to Library"),
                            link,
                            false,
                            *item};
    }
    return LibraryAlert{
        QStringLiteral("Copyright Restriction"),
        QStringLiteral("You cannot apply Bass Booster and Equalizer effects on this track as it "
                       "is protected by DRM. If you want to apply effects, consider purchasing "
                       "it in a music store."),
        QStringLiteral("Buy in Store"),
        {},
        true,
        *item};
}

LibraryAlert LibrarySource::unableToPlayAlert() {
    return {QStringLiteral("Unable to Play"),
            QStringLiteral("Please add the song to your music library first to play."),
            {},
            {},
            false,
            {}};
}

std::optional<LibraryAlert> LibrarySource::addToPlaylistRefusal(const Track& track) const {
    if (track.playerSourceStatus != PlayerSourceStatus::library)
        return std::nullopt;
    if (track.title && checkItemAddedToLibrary(*track.title))
        return std::nullopt;
    return unableToAddAlert();
}

LibraryAlert LibrarySource::unableToAddAlert() {
    return {QStringLiteral("Unable to Add"),
            QStringLiteral("Please add the song to your music library to include it in "
                           "Tonewell’s playlist."),
            {},
            {},
            false,
            {}};
}

LibraryAlert LibrarySource::noInternetAlert() {
    return {QStringLiteral("No Internet"),
            QStringLiteral("Please check your internet connection and try again later."),
            {},
            {},
            false,
            {}};
}

QStringList LibrarySource::explanationTexts() {
    return {QStringLiteral("Due To DRM Restrictions, You Cannot Apply Bass Booster Or Equalizer "
                           "Effects To Protected Songs Of Your Music Library. We Are Very Sorry, "
                           "But Audio Effects Cannot Be Used On This Track."),
            QStringLiteral("Digital Rights Management (DRM) Is The Seller's Protection That "
                           "Prevents Modifying Protected Songs."),
            QStringLiteral("Because Of This Protection, We Cannot Access The Raw Audio, Which Is "
                           "Required For Applying Effects."),
            QStringLiteral("The App Can Only Apply Effects On DRM-Free Music You Own Or Import.")};
}

bool LibrarySource::isInternetReachable() const {
    return !m_internet || m_internet();
}

QUrl LibrarySource::storeLinkRequestUrl(const MediaItem& item, int server) const {
    if (server < 0 || server >= m_links.searchServers.size())
        return {};
    QString base = m_links.searchServers[server];
    while (base.endsWith(u'/'))
        base.chop(1);
    const QString text = base + QLatin1String(kStoreSearchPath) + item.title +
                         QStringLiteral("&track_id=") + item.playbackStoreId +
                         QStringLiteral("&uo=") + QString::number(item.albumTrackNumber);
    return QUrl::fromEncoded(text.toUtf8().toPercentEncoding(kQueryAllowed));
}

QNetworkAccessManager& LibrarySource::network() {
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return *m_network;
}

void LibrarySource::askStoreServer(const QUrl& request,
                                   std::function<void(const QString& body)> done) {
    if (!request.isValid()) {
        done({});
        return;
    }
    QNetworkRequest get(request);
    get.setTransferTimeout(kStoreRequestTimeoutMs);
    get.setHeader(QNetworkRequest::UserAgentHeader,
                  QStringLiteral("Tonewell/%1").arg(QStringLiteral(TONEWELL_VERSION)));
    QNetworkReply* reply = network().get(get);
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        reply->deleteLater();
        done(reply->error() == QNetworkReply::NoError ? QString::fromUtf8(reply->readAll())
                                                      : QString());
    });
}

void LibrarySource::requestStoreLink(const MediaItem& item, std::function<void(const QUrl&)> open) {
    askStoreServer(
        storeLinkRequestUrl(item, 0), [this, open = std::move(open)](const QString& body) {
            const QUrl link(body.trimmed(), QUrl::StrictMode);
            open(link.isValid() && !link.scheme().isEmpty() ? link : m_links.storeDefault);
        });
}

void LibrarySource::prefetchStoreLink(const MediaItem& item) {
    askStoreServer(storeLinkRequestUrl(item, 1), [this](const QString& body) {
        const QUrl link = body.trimmed().isEmpty() ? m_links.storeDefault : QUrl(body.trimmed());
        m_cachedStoreLink = link;
        qCInfo(lcPlayback).noquote()
            << QStringLiteral("generateCurrentlyPlayingMusicItunesSource : ") + link.toString();
        Q_EMIT storeLinkCached(link);
    });
}

void LibrarySource::load() {
    const bool hide = hidesSongsWithoutAudio();
    const QList<MediaItem> songs = m_library.songs();
    if (songs.isEmpty())
        return;
    m_allSongs.clear();
    m_artists = m_library.artists();
    m_albums = m_library.albums();
    m_playlists = m_library.playlists();
    m_loading = true;
    const quint64 generation = ++m_loadGeneration;
    QPointer<LibrarySource> self(this);
    (void)QtConcurrent::run([self, songs, hide, generation] {
        QList<TrackRef> tracks;
        tracks.reserve(songs.size());
        for (const MediaItem& item : songs) {
            if (hide && !hasAudio(item))
                continue;
            tracks.append(trackFromItemForLibraryLoad(item));
        }
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, tracks = std::move(tracks), generation]() mutable {
                if (!self || generation != self->m_loadGeneration)
                    return;
                self->m_allSongs = std::move(tracks);
                self->m_loading = false;
                Q_EMIT self->libraryLoaded();
            },
            Qt::QueuedConnection);
    });
}

TrackRef LibrarySource::firstWithTitle(const QString& title) const {
    for (const TrackRef& track : m_allSongs)
        if (track->title == title)
            return track;
    return nullptr;
}

QList<TrackRef> LibrarySource::recentTracks() const {
    if (!m_store)
        return {};
    const bool hide = hidesSongsWithoutAudio();
    QList<RecentSong> recent = m_store->fetchRecentSongs();
    QList<TrackRef> tracks;
    for (auto it = recent.crbegin(); it != recent.crend(); ++it) {
        if (!it->title)
            continue;
        const TrackRef track = firstWithTitle(*it->title);
        if (!track || (hide && !track->tracksURL))
            continue;
        tracks.append(track);
    }
    return tracks;
}

QList<TrackRef> LibrarySource::mostPlayedTracks() const {
    if (!m_store)
        return {};
    const bool hide = hidesSongsWithoutAudio();
    QList<TrackRef> tracks;
    for (const PlayCount& count : m_store->fetchMostPlayed()) {
        if (!count.title)
            continue;
        const TrackRef track = firstWithTitle(*count.title);
        if (track && !(hide && !track->tracksURL))
            tracks.append(track);
    }
    return tracks;
}

TrackRef LibrarySource::findSong(const QString& title, const std::optional<QString>& artist) const {
    MediaQuery query{{MediaPredicate::Property::title, title}};
    if (artist)
        query.append({MediaPredicate::Property::artist, *artist});
    const QList<MediaItem> found = m_library.items(query);
    return found.isEmpty() ? nullptr : trackFromItem(found.front());
}

} // namespace tonewell
