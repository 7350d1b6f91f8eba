#pragma once

#include "store/StoreRecords.h"
#include "store/Track.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

namespace tonewell {

class DirectoryManager;

/// The persistent store of the user's collections: playlists and their entries, favourites,
/// custom presets, recent songs, play counts and the two radio lists, in one SQLite file.
///
/// Works like an object context: every operation changes the in-memory state and saves at once,
/// in one transaction. A save that fails writes its fixed log line and keeps the change pending;
/// the next save writes it. No operation throws or shows an error. Main thread only.
///
/// Several processes may use one file at once. Each change runs on the file's latest state
/// under its write lock, new records take the ids SQLite gives them, and a pending change is
/// made again on top of what others wrote since; so no process overwrites another's records.
/// Reads serve the in-memory state, which follows other processes' commits: it is read again
/// before the next change, and, while the event loop runs, shortly after the commit.
class LibraryStore : public QObject {
    Q_OBJECT
public:
    /// Opens (creating when missing) the store at `path`. A file that cannot be opened (unreadable,
    /// corrupt, not a database) is left untouched: the store then runs in memory for the session
    /// and `openFailure()` says why. `directories` is used for the copies of source-kind-1 files.
    LibraryStore(const QString& path, DirectoryManager* directories, QObject* parent = nullptr);
    ~LibraryStore() override;

    /// Why the file could not be opened; empty when it was.
    QString openFailure() const;
    /// Why changes cannot be written to the file (it, or its folder, may not be written by this
    /// process); empty when they can. The library is still read from it; every save fails.
    QString readOnlyReason() const;
    /// True when changes wait for a save that failed.
    bool hasPendingChanges() const;

    // Playlists
    QList<Playlist> fetchPlaylists();
    void createPlaylist(const QString& name);
    void renamePlaylist(const Playlist& playlist, const QString& name);
    void deletePlaylist(const Playlist& playlist);
    QList<PlaylistEntry> songsOfPlaylist(const Playlist& playlist);
    /// Appends the tracks not already in the playlist; returns those that were (duplicates).
    QList<TrackRef> addTracksToPlaylist(const Playlist& playlist, const QList<TrackRef>& tracks);
    void removeTrackFromPlaylist(const Playlist& playlist, const Track& track);
    bool isTrackInOtherPlaylist(const Track& track, const Playlist& playlist);
    QList<Playlist> playlistsContainingTrack(const Track& track);
    void deleteDownloadedTrackFromAllPlaylists(const Track& track);

    // Favourites
    QList<Favourite> fetchFavourites();
    bool isFavourite(const Track& track);
    void addFavourite(const Track& track);
    void removeFavourite(const Track& track);

    // Custom presets
    QList<CustomPreset> fetchCustomPresets();
    void addCustomPreset(const QString& title, const QString& eqSet);
    void deleteCustomPreset(const CustomPreset& preset);
    void swapOrderIDs(const CustomPreset& a, const CustomPreset& b);
    /// Renames a preset (the preset screen's rename, then a plain save).
    void renameCustomPreset(const CustomPreset& preset, const QString& title);

    // Recent songs and play counts
    QList<RecentSong> fetchRecentSongs();
    void addRecentSong(const QString& title, qint32 orderID);
    QList<PlayCount> fetchMostPlayed();
    /// Counts a start of `title`; `mostPlayedChanged` follows (also after a failed save).
    void incrementPlayCount(const QString& title);

    // Radio lists
    QList<RadioChannel> fetchFavoriteChannels();
    QList<RadioChannel> fetchRecentChannels();
    bool isFavoriteChannel(const QString& name);
    void addFavoriteChannel(const RadioChannel& channel);
    void removeFavoriteChannel(const QString& name);
    void addRecentChannel(const RadioChannel& channel, qint64 orderID);
    bool deleteRecentChannel(const QString& name);

    // Carrying an older store in (StoreMigration): records inserted with the values given, with
    // no renumbering, trimming or saving; `saveContext` writes them.
    Playlist insertPlaylist(const std::optional<QString>& playlistName, qint32 order);
    void insertPlaylistEntry(const Playlist& playlist, const std::optional<QString>& songID,
                             qint32 songOrder);
    void insertRecentSong(const std::optional<QString>& title, qint32 orderID);
    void insertPlayCount(const std::optional<QString>& title, qint32 totalCount);
    void insertCustomPreset(const std::optional<QString>& title,
                            const std::optional<QString>& eqSet, qint32 orderID);
    /// Writes every pending change. False, with the error's description in `error` and nothing
    /// logged, when the save failed (the changes stay pending).
    bool saveContext(QString* error = nullptr);

Q_SIGNALS:
    /// The home screen reloads its most-played row (also when another process changed it).
    void mostPlayedChanged();
    /// Another process changed the custom presets: lists of them should be fetched again.
    void customPresetsChanged();
    /// The playlists, their names or their entries changed, here or in another process.
    void playlistsChanged();
    /// The favourites changed, here or in another process.
    void favouritesChanged();

private:
    struct Impl;
    std::unique_ptr<Impl> m_d;
};

} // namespace tonewell
