/*
 * Backs the home screen's list views with two flat models, one over song references and one over
 * media collections. Each gives its row count, per-role data and the role names QML binds to. Each
 * replaces its whole content at once through a model reset and emits countChanged only when the
 * size differs.
 */
#include "ui/LibraryListModels.h"

namespace tonewell {

int LibraryTrackModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_tracks.size());
}

QVariant LibraryTrackModel::data(const QModelIndex& index, int role) const {
    // checkIndex turns away invalid indexes, indexes of other models, child indexes and rows past
    // the end, so the row lookup below stays inside m_tracks.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Track& track = *m_tracks[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return track.title.value_or(QString());
    case ArtistRole:
        return track.artistName.value_or(QString());
    case AlbumRole:
        return track.albumName.value_or(QString());
    case PlaysWithEffectsRole:
        // A song counts as playing with effects only when it has a file URL.
        return track.tracksURL.has_value();
    default:
        return {};
    }
}

QHash<int, QByteArray> LibraryTrackModel::roleNames() const {
    return {{TitleRole, "title"},
            {ArtistRole, "artist"},
            {AlbumRole, "album"},
            {PlaysWithEffectsRole, "playsWithEffects"}};
}

void LibraryTrackModel::setTracks(QList<TrackRef> tracks) {
    // The size is compared before the move takes the argument. When the new list has the same
    // length, the views still reset but count's bindings are not notified.
    const bool countChanges = tracks.size() != m_tracks.size();
    beginResetModel();
    m_tracks = std::move(tracks);
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

int LibraryCollectionModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_collections.size());
}

QVariant LibraryCollectionModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MediaCollection& collection = m_collections[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return collection.name;
    case SongCountRole:
        return int(collection.items.size());
    default:
        return {};
    }
}

QHash<int, QByteArray> LibraryCollectionModel::roleNames() const {
    return {{NameRole, "name"}, {SongCountRole, "songCount"}};
}

void LibraryCollectionModel::setCollections(QList<MediaCollection> collections) {
    // Same rule as setTracks: countChanged only fires when the number of collections differs.
    const bool countChanges = collections.size() != m_collections.size();
    beginResetModel();
    m_collections = std::move(collections);
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

} // namespace tonewell
