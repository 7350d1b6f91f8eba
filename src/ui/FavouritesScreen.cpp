/*
 * Builds the favourites list from the store's records and turns each record into a playable track.
 * File and radio favourites go through the folder manager by file name; all others go through the
 * library lookup. refresh rebuilds every row on each store change, and keeps the track of a row
 * already shown while its file is still found. A file's duration read later arrives through
 * durationRead and replaces the matching rows.
 */
#include "ui/FavouritesScreen.h"

#include "store/DefaultManager.h"
#include "store/DirectoryManager.h"
#include "store/LibraryStore.h"

#include <QPointer>

namespace tonewell {

FavouritesScreen::FavouritesScreen(LibraryStore& store, DirectoryManager& directories,
                                   LibrarySongLookup library, QObject* parent)
    : RowListModel(parent)
    , m_store(store)
    , m_directories(directories)
    , m_library(std::move(library)) {
    // Both inserted and removed rows emit countChanged, the notifier of the count property.
    const auto changed = [this] { Q_EMIT countChanged(); };
    connect(this, &QAbstractItemModel::rowsInserted, this, changed);
    connect(this, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(&m_store, &LibraryStore::favouritesChanged, this, &FavouritesScreen::refresh);
    refresh();
}

QVariant FavouritesScreen::data(const QModelIndex& index, int role) const {
    const FavouriteRow* row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return row->track->title.value_or(QString());
    case ArtistRole:
        return row->track->artistName.value_or(QString());
    case DurationRole:
        return row->duration;
    default:
        return {};
    }
}

QHash<int, QByteArray> FavouritesScreen::roleNames() const {
    return {{TitleRole, "title"}, {ArtistRole, "artist"}, {DurationRole, "duration"}};
}

QList<TrackRef> FavouritesScreen::tracks() const {
    QList<TrackRef> result;
    for (const FavouriteRow& row : rows())
        result << row.track;
    return result;
}

TrackRef FavouritesScreen::resolve(const Favourite& favourite, const FavouriteRow* shown) {
    // Anything but a library song is read back from "Music" by its title.
    const bool isFile = favourite.sourceID == qint64(PlayerSourceStatus::file) ||
                        favourite.sourceID == qint64(PlayerSourceStatus::radio);
    // Library favourites need the lookup; without one they resolve to null, and refresh leaves
    // them out.
    if (!isFile)
        return m_library ? m_library(*favourite.songName, favourite.artistName) : nullptr;
    // A file still there keeps its track, and the duration read for it.
    if (shown && m_directories.findFile(*favourite.songName))
        return shown->track;
    // The duration callback may come after this screen is gone; the guarded pointer makes it do
    // nothing then.
    QPointer<FavouritesScreen> self(this);
    return m_directories.trackForFileName(*favourite.songName, [self](const TrackRef& track) {
        if (self)
            self->durationRead(track);
    });
}

void FavouritesScreen::refresh() {
    QList<FavouriteRow> fresh;
    for (const Favourite& favourite : m_store.fetchFavourites()) {
        if (!favourite.songName)
            continue;
        // Matched by favourite id against the rows shown before this refresh. A kept file
        // therefore keeps the same track object, so a pending durationRead can still find it.
        const auto shown = std::find_if(rows().begin(), rows().end(), [&](const FavouriteRow& r) {
            return r.key == favourite.id;
        });
        const TrackRef track = resolve(favourite, shown == rows().end() ? nullptr : &*shown);
        // A null track, for a file or song that was not found, drops the favourite from the list.
        if (track)
            fresh << FavouriteRow{favourite.id, favourite, track, track->duration};
    }
    setRows(fresh);
}

QString FavouritesScreen::removeAt(int row) {
    if (row < 0 || row >= rows().size())
        return {};
    // The stored record, not the track shown for it: its artist and source decide what the
    // removal matches and which copy goes.
    const Favourite& stored = rows()[row].favourite;
    std::optional<QUrl> url;
    if (stored.songURL)
        url = QUrl(*stored.songURL);
    std::optional<PlayerSourceStatus> source;
    if (stored.sourceID != 0)
        source = static_cast<PlayerSourceStatus>(stored.sourceID);
    const Track track(stored.songName, stored.artistName, std::nullopt, QString(), std::nullopt,
                      std::nullopt, url, source, std::nullopt, true);
    // No row is removed here; the list changes only through refresh, which the constructor ties to
    // the store's favouritesChanged.
    m_store.removeFavourite(track);
    Q_EMIT indicatorMessage(removedIndicator);
    return removedIndicator;
}

void FavouritesScreen::durationRead(const TrackRef& track) {
    // Every row holding this same track object is updated, since the pointer, not the title,
    // identifies the row.
    for (qsizetype i = 0; i < rows().size(); ++i) {
        if (rows()[i].track != track)
            continue;
        FavouriteRow row = rows()[i];
        row.duration = track->duration;
        replaceRow(i, row);
    }
}

} // namespace tonewell
