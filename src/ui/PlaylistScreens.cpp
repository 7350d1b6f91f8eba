#include "ui/PlaylistScreens.h"

#include "store/LibraryStore.h"
#include "store/Track.h"
#include "ui/CreatePlaylistDialog.h"
#include "ui/DeletePlaylistAlert.h"
#include "ui/RenamePlaylistDialog.h"

namespace tonewell {

QString PlaylistScreens::songCountText(qsizetype count) {
    if (count == 0)
        return QStringLiteral("No Songs");
    if (count == 1)
        return QStringLiteral("1 Song");
    return QStringLiteral("%1 Songs").arg(count);
}

namespace {

/// `count` follows the rows that come and go, whichever way they do.
template <typename Model> void announceCount(Model* model) {
    const auto changed = [model] { Q_EMIT model->countChanged(); };
    QObject::connect(model, &QAbstractItemModel::rowsInserted, model, changed);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, model, changed);
    QObject::connect(model, &QAbstractItemModel::modelReset, model, changed);
}

} // namespace

PlaylistsModel::PlaylistsModel(LibraryStore& store, QObject* parent)
    : RowListModel(parent)
    , m_store(store) {
    announceCount(this);
    connect(&m_store, &LibraryStore::playlistsChanged, this, &PlaylistsModel::refresh);
    refresh();
}

QVariant PlaylistsModel::data(const QModelIndex& index, int role) const {
    const PlaylistRow* row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return row->playlist.playlistName.value_or(QString());
    case SongCountTextRole:
        return PlaylistScreens::songCountText(row->songCount);
    case SongCountRole:
        return row->songCount;
    case PlaylistIdRole:
        return row->playlist.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> PlaylistsModel::roleNames() const {
    return {{NameRole, "name"},
            {SongCountTextRole, "songCountText"},
            {SongCountRole, "songCount"},
            {PlaylistIdRole, "playlistId"}};
}

std::optional<Playlist> PlaylistsModel::playlistAt(int row) const {
    if (row < 0 || row >= rows().size())
        return std::nullopt;
    return rows()[row].playlist;
}

void PlaylistsModel::refresh() {
    QList<PlaylistRow> fresh;
    for (const Playlist& playlist : m_store.fetchPlaylists())
        fresh << PlaylistRow{playlist.id, playlist, m_store.songsOfPlaylist(playlist).size()};
    setRows(fresh);
}

CreatePlaylistDialog* PlaylistsModel::newCreateDialog() {
    auto* dialog = new CreatePlaylistDialog(m_store);
    return dialog;
}

RenamePlaylistDialog* PlaylistsModel::newRenameDialog(int row) {
    const std::optional<Playlist> playlist = playlistAt(row);
    if (!playlist)
        return nullptr;
    auto* dialog = new RenamePlaylistDialog(m_store, *playlist);
    return dialog;
}

DeletePlaylistAlert* PlaylistsModel::newDeleteAlert(int row) {
    const std::optional<Playlist> playlist = playlistAt(row);
    if (!playlist)
        return nullptr;
    auto* alert = new DeletePlaylistAlert(m_store, *playlist, m_playingName);
    return alert;
}

PlaylistEntriesModel::PlaylistEntriesModel(LibraryStore& store, Playlist playlist, QObject* parent)
    : RowListModel(parent)
    , m_store(store)
    , m_playlist(std::move(playlist)) {
    announceCount(this);
    connect(&m_store, &LibraryStore::playlistsChanged, this, &PlaylistEntriesModel::refresh);
    connect(&m_store, &LibraryStore::favouritesChanged, this, &PlaylistEntriesModel::refresh);
    refresh();
}

QVariant PlaylistEntriesModel::data(const QModelIndex& index, int role) const {
    const PlaylistEntryRow* row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return row->entry.songID.value_or(QString());
    case ArtistRole:
        return row->entry.artistName.value_or(QString());
    case FavouriteRole:
        return row->favourite;
    case SongOrderRole:
        return row->entry.songOrder;
    default:
        return {};
    }
}

QHash<int, QByteArray> PlaylistEntriesModel::roleNames() const {
    return {{TitleRole, "title"},
            {ArtistRole, "artist"},
            {FavouriteRole, "favourite"},
            {SongOrderRole, "songOrder"}};
}

void PlaylistEntriesModel::refresh() {
    std::optional<Playlist> current;
    for (const Playlist& playlist : m_store.fetchPlaylists())
        if (playlist.id == m_playlist.id)
            current = playlist;

    QList<PlaylistEntryRow> fresh;
    if (current) {
        for (const PlaylistEntry& entry : m_store.songsOfPlaylist(*current)) {
            // Favourites are matched by title and artist, as the entry keeps them.
            const Track track(entry.songID, entry.artistName, std::nullopt, QString(), std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
            fresh << PlaylistEntryRow{entry.id, entry, m_store.isFavourite(track)};
        }
    }
    setRows(fresh);

    const bool exists = current.has_value();
    const Playlist shown = current.value_or(m_playlist);
    if (exists == m_exists && shown == m_playlist)
        return;
    m_exists = exists;
    m_playlist = shown;
    Q_EMIT playlistChanged();
}

} // namespace tonewell
