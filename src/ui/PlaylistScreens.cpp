/*
 * Backs the playlists screen and the screen of one playlist with two row models, each rebuilding
 * its rows from the store through refresh whenever the store reports a change. PlaylistsModel
 * lists every playlist with its song count and creates the create, rename and delete dialogs for a
 * row. PlaylistEntriesModel lists one playlist's entries and marks each as favourite or not and as
 * available or not, by a file of its title in the music folder or a library song. It also turns
 * those entries into tracks when one is played or removed. announceCount keeps both models' count
 * property in step with their rows.
 */
#include "ui/PlaylistScreens.h"

#include "playback/PlayerBridge.h"
#include "store/DirectoryManager.h"
#include "store/LibraryStore.h"
#include "store/Track.h"
#include "ui/CreatePlaylistDialog.h"
#include "ui/DeletePlaylistAlert.h"
#include "ui/RenamePlaylistDialog.h"

#include <QSet>

namespace tonewell {

// Only exactly one takes the singular: 0 gives "No Songs", 1 gives "1 Song", 12 gives "12 Songs".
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
    // The model itself is the connection context, so these connections end when it is destroyed.
    const auto changed = [model] { Q_EMIT model->countChanged(); };
    QObject::connect(model, &QAbstractItemModel::rowsInserted, model, changed);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, model, changed);
    QObject::connect(model, &QAbstractItemModel::modelReset, model, changed);
}

} // namespace

PlaylistsModel::PlaylistsModel(LibraryStore& store, QObject* parent)
    : RowListModel(parent)
    , m_store(store) {
    // Wired before the first refresh, so the initial rows already notify count; each
    // playlistsChanged then rebuilds every row, song counts included.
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
        // A playlist without a name reads as an empty string, not a null variant.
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
    // The Playlist comes back by value, so it stays valid after a later refresh replaces the rows.
    if (row < 0 || row >= rows().size())
        return std::nullopt;
    return rows()[row].playlist;
}

// Rebuilds from scratch: one fetch of all playlists plus one songsOfPlaylist read per playlist, so
// three playlists cost four store reads.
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
    // The playing name is read once, when the alert is made, from whatever setPlayingPlaylistName
    // or followPlayingPlaylistName installed; with neither, the alert gets nullopt.
    auto* alert =
        new DeletePlaylistAlert(m_store, *playlist, m_playingName ? m_playingName() : std::nullopt);
    return alert;
}

PlaylistEntriesModel::PlaylistEntriesModel(LibraryStore& store, Playlist playlist, QObject* parent)
    : PlaylistEntriesModel(store, std::move(playlist), nullptr, {}, nullptr, parent) {
}

PlaylistEntriesModel::PlaylistEntriesModel(LibraryStore& store, Playlist playlist,
                                           DirectoryManager* directories, LibrarySongLookup library,
                                           PlayerBridge* player, QObject* parent)
    : RowListModel(parent)
    , m_store(store)
    , m_playlist(std::move(playlist))
    , m_directories(directories)
    , m_library(std::move(library))
    , m_player(player) {
    announceCount(this);
    connect(&m_store, &LibraryStore::playlistsChanged, this, &PlaylistEntriesModel::refresh);
    // FavouriteRole depends on the favourites, so a toggle made elsewhere rebuilds the rows too.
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
    case AvailableRole:
        return row->available;
    default:
        return {};
    }
}

QHash<int, QByteArray> PlaylistEntriesModel::roleNames() const {
    return {{TitleRole, "title"},
            {ArtistRole, "artist"},
            {FavouriteRole, "favourite"},
            {SongOrderRole, "songOrder"},
            {AvailableRole, "available"}};
}

void PlaylistEntriesModel::refresh() {
    // Found again by id, because the name may have changed or the playlist may be gone; when gone,
    // the rows are emptied.
    std::optional<Playlist> current;
    for (const Playlist& playlist : m_store.fetchPlaylists())
        if (playlist.id == m_playlist.id)
            current = playlist;

    QList<PlaylistEntryRow> fresh;
    if (current) {
        // One listing of "Music" for the whole playlist, however long.
        QSet<QString> files;
        if (m_directories) {
            // One listing per refresh, matched by exact file name against each entry's title.
            const QStringList names = m_directories->musicFileNames();
            files = QSet<QString>(names.begin(), names.end());
        }
        for (const PlaylistEntry& entry : m_store.songsOfPlaylist(*current)) {
            // Favourites are matched by title and artist, as the entry keeps them.
            const Track track(entry.songID, entry.artistName, std::nullopt, QString(), std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
            bool available = true;
            if (m_directories) {
                const QString title = entry.songID.value_or(QString());
                // A file of that exact name wins; otherwise the library lookup decides, given the
                // title and the entry's artist, which may be none.
                available = files.contains(title) ||
                            (m_library && entry.songID && m_library(title, entry.artistName));
            }
            fresh << PlaylistEntryRow{entry.id, entry, m_store.isFavourite(track), available};
        }
    }
    setRows(fresh);

    const bool exists = current.has_value();
    const Playlist shown = current.value_or(m_playlist);
    // playlistChanged fires only on a real change; a deletion keeps the last known playlist, so
    // its name stays shown while exists turns false.
    if (exists == m_exists && shown == m_playlist)
        return;
    m_exists = exists;
    m_playlist = shown;
    Q_EMIT playlistChanged();
}

TrackRef PlaylistEntriesModel::trackFor(const PlaylistEntry& entry, bool isFile) const {
    // Precedence is file, then library song, then a placeholder; isFile is only true when tracks()
    // found the title in a listing, which needs m_directories.
    if (isFile)
        if (TrackRef file = m_directories->trackForFileName(*entry.songID))
            return file;
    if (m_library && entry.songID)
        if (TrackRef song = m_library(*entry.songID, entry.artistName))
            return song;
    // A file that has gone: the player looks it up by title, finds nothing and shows the track
    // without playing it.
    return std::make_shared<Track>(entry.songID, entry.artistName, std::nullopt,
                                   QStringLiteral("00:00"), std::nullopt, std::nullopt,
                                   std::nullopt, PlayerSourceStatus::file, std::nullopt, false);
}

QList<TrackRef> PlaylistEntriesModel::tracks() const {
    QSet<QString> files;
    if (m_directories) {
        const QStringList names = m_directories->musicFileNames();
        files = QSet<QString>(names.begin(), names.end());
    }
    QList<TrackRef> result;
    result.reserve(rows().size());
    for (const PlaylistEntryRow& row : rows())
        result << trackFor(row.entry, row.entry.songID && files.contains(*row.entry.songID));
    return result;
}

void PlaylistEntriesModel::playAt(int row) {
    if (!m_player || row < 0 || row >= rows().size())
        return;
    const QList<TrackRef> list = tracks();
    // The list handed over and the track played come from the same tracks() call, so list[row]
    // belongs to the queue's new list.
    m_player->setGlobalTracksArray(list);
    m_player->setPlayingPlaylistName(m_playlist.playlistName);
    m_player->playTrack(list[row]);
}

void PlaylistEntriesModel::removeAt(int row) {
    if (row < 0 || row >= rows().size())
        return;
    const PlaylistEntry entry = rows()[row].entry;
    // The entry's own title and artist, so exactly its entries match. Unless it is a library
    // song, it is taken as a file of "Music", so the playlist's copy goes with the last entry.
    std::optional<QUrl> url;
    std::optional<PlayerSourceStatus> source = PlayerSourceStatus::file;
    const TrackRef song =
        m_library && entry.songID ? m_library(*entry.songID, entry.artistName) : nullptr;
    // The folder is asked directly; a file found makes the entry a file even when the library also
    // has the title.
    const bool isFile = m_directories && entry.songID && m_directories->findFile(*entry.songID);
    if (!isFile && song) {
        source = song->playerSourceStatus;
        url = song->tracksURL;
    } else if (m_directories && entry.songID && DirectoryManager::safeFileName(*entry.songID)) {
        url = QUrl::fromLocalFile(m_directories->ensureMusicFolder() + u'/' + *entry.songID);
    }
    const Track track(entry.songID, entry.artistName, std::nullopt, QString(), std::nullopt,
                      std::nullopt, url, source, std::nullopt, false);

    // Whether the song that plays is this entry's, in the queue started from this playlist.
    bool playing = false;
    // The first test rules out a queue started from no playlist, which would otherwise match an
    // unnamed playlist because two empty optionals compare equal.
    if (m_player && m_player->playingPlaylistName() &&
        m_player->playingPlaylistName() == m_playlist.playlistName) {
        // The artist takes part only when the entry stores one; an entry without an artist matches
        // any current track of that title.
        if (const TrackRef current = m_player->currentTrack())
            playing = current->title == entry.songID &&
                      (!entry.artistName || current->artistName == entry.artistName);
    }

    // The playing state was captured before this store change, and the player closes only after
    // the removal.
    m_store.removeTrackFromPlaylist(m_playlist, track);
    if (playing)
        m_player->closePlayer();
}

} // namespace tonewell
