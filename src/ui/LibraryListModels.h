#pragma once

#include "platform/media/MediaItem.h"
#include "store/Track.h"

#include <QAbstractListModel>
#include <QList>

namespace tonewell {

/// Library songs as a list for the home screen's rows: title, artist, album and whether the
/// song goes through the effects (a file) or the system player.
class LibraryTrackModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { TitleRole = Qt::UserRole + 1, ArtistRole, AlbumRole, PlaysWithEffectsRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setTracks(QList<TrackRef> tracks);
    const QList<TrackRef>& tracks() const { return m_tracks; }

Q_SIGNALS:
    void countChanged();

private:
    QList<TrackRef> m_tracks;
};

/// Albums, artists or library playlists: a name and the number of songs.
class LibraryCollectionModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { NameRole = Qt::UserRole + 1, SongCountRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setCollections(QList<MediaCollection> collections);
    const QList<MediaCollection>& collections() const { return m_collections; }

Q_SIGNALS:
    void countChanged();

private:
    QList<MediaCollection> m_collections;
};

} // namespace tonewell
