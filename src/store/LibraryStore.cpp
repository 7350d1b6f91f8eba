/*
 * Implements the store's operations on top of StoreSession. Each change is a lambda handed to
 * `Impl::save`, which passes it to `session.write`. The lambda captures only ids and copied
 * values, because the code expects a change to run again later. Results a caller needs go back
 * through shared pointers that each run resets. Reads call `freshen` and then copy and sort a
 * table from the context. File copies for source-kind-1 tracks are made or dropped after the save,
 * in folders from DirectoryManager. Signals are sent both after local changes and from the
 * session's callback. The migration inserts only stage changes, and `saveContext` writes them.
 */
#include "store/LibraryStore.h"

#include "store/DirectoryManager.h"
#include "store/StoreContext.h"
#include "store/StoreLog.h"
#include "store/StoreSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <functional>

namespace tonewell {

namespace {

// The most stations and recent songs the short lists keep.
constexpr qsizetype shortListLength = 20;
// A title shows in the most-played row from this many starts on.
constexpr qint32 mostPlayedThreshold = 4;

/// Which fixed line a failed save writes; each operation has its own.
enum class SaveLog {
    plain,           ///< "unable to save data"
    withDescription, ///< "unable to save data <description>"
    savingError,     ///< "= = = = = Core Data saving error = = = =", then the description
};

// Only `withDescription` and `savingError` print the session's error text; `plain` drops it.
// `savingError` writes two separate log lines: a banner, then the text.
void logFailedSave(SaveLog kind, const QString& description) {
    switch (kind) {
    case SaveLog::plain:
        qCWarning(lcStore).noquote() << QStringLiteral("unable to save data");
        break;
    case SaveLog::withDescription:
        qCWarning(lcStore).noquote() << QStringLiteral("unable to save data ") + description;
        break;
    case SaveLog::savingError:
        qCWarning(lcStore).noquote() << QStringLiteral("= = = = = Core Data saving error = = = =");
        qCWarning(lcStore).noquote() << description;
        break;
    }
}

/// The track match rule: equal titles (both absent counts as equal), and equal artists only when
/// the stored record has one.
/// What the match rule reads of a track; changes keep it, since they may run again later.
struct TrackKey {
    // Copies the two optional fields, so a change lambda holding a TrackKey never refers to the
    // caller's Track.
    explicit TrackKey(const Track& track)
        : title(track.title)
        , artistName(track.artistName) {}
    std::optional<QString> title;
    std::optional<QString> artistName;
};

/// `T` is `Track` or `TrackKey`.
template <typename T>
bool matches(const std::optional<QString>& storedTitle, const std::optional<QString>& storedArtist,
             const T& track) {
    // Compares optionals, so two absent titles are equal, but an absent title never equals a
    // present one. Example: stored artist absent and track artist "B" match; stored artist "X" and
    // track artist absent do not.
    if (storedTitle != track.title)
        return false;
    return !storedArtist || storedArtist == track.artistName;
}

/// The app-owned audio file behind a track of source kind 1, of which the store keeps copies.
std::optional<QString> ownFile(const Track& track) {
    // Remote URLs and any other source status give nullopt, so no copy is kept or dropped for
    // them.
    if (track.playerSourceStatus != PlayerSourceStatus::file || !track.tracksURL ||
        !track.tracksURL->isLocalFile())
        return std::nullopt;
    return track.tracksURL->toLocalFile();
}

// Only the file-name part is kept and passed through `safeFileName`. So keepCopy and dropCopy
// compute the same target for the same source, and nullopt means that name was refused.
std::optional<QString> copyPath(const QString& folder, const QString& file) {
    const std::optional<QString> name = DirectoryManager::safeFileName(QFileInfo(file).fileName());
    if (!name)
        return std::nullopt;
    return QDir(folder).filePath(*name);
}

// `exists()` follows links and is false for a dangling symlink; `isSymLink()` makes such a link
// still count as occupying the path.
bool standsThere(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

/// Copies `file` into `folder` under its own name unless a file already stands there. QFile::copy
/// writes a temporary file and renames it, so a failed copy leaves nothing behind.
void keepCopy(const QString& file, const QString& folder) {
    const std::optional<QString> target = copyPath(folder, file);
    if (!target) {
        qCWarning(lcStore).noquote()
            << QStringLiteral("Unable to copy file: %1 has no usable name").arg(file);
        return;
    }
    // An existing target is left as is. QFile::copy does not overwrite, so returning early avoids
    // a failed copy and its warning.
    if (standsThere(*target))
        return;
    QFile source(file);
    if (!source.copy(*target))
        qCWarning(lcStore).noquote()
            << QStringLiteral("Unable to copy file: ") + source.errorString();
}

// A missing or unnameable target is ignored silently; only a failed removal logs.
void dropCopy(const QString& file, const QString& folder) {
    const std::optional<QString> target = copyPath(folder, file);
    if (!target || !standsThere(*target))
        return;
    QFile copy(*target);
    if (!copy.remove())
        qCWarning(lcStore).noquote()
            << QStringLiteral("Unable to delete file: ") + copy.errorString();
}

/// Sets `field` to 0..n-1 along `sorted`, touching only the records whose value changes.
template <typename Record, typename Value>
void renumber(RecordTable<Record>& table, const QList<Record>& sorted, Value Record::*field) {
    // Example: stored values 0, 2, 5 in sorted order. The first is left alone and the others are
    // edited to 1 and 2. `edit` is expected to find each id, since `sorted` comes from the same
    // table.
    for (qsizetype i = 0; i < sorted.size(); ++i)
        if (sorted[i].*field != i)
            table.edit(sorted[i].id)->*field = static_cast<Value>(i);
}

bool byOrder(const Playlist& a, const Playlist& b) {
    return a.order < b.order;
}
bool byIndex(const Favourite& a, const Favourite& b) {
    return a.index < b.index;
}
bool byPresetOrder(const CustomPreset& a, const CustomPreset& b) {
    return a.orderID < b.orderID;
}
bool byRecentOrder(const RecentSong& a, const RecentSong& b) {
    return a.orderID < b.orderID;
}
bool byChannelOrder(const RadioChannel& a, const RadioChannel& b) {
    return a.orderID < b.orderID;
}
// A new favourite station comes in at 0 beside the former first one; our choice is to list the
// newest first among equal positions, so it always leads the list after the renumbering.
bool byFavoriteChannelOrder(const RadioChannel& a, const RadioChannel& b) {
    return a.orderID < b.orderID || (a.orderID == b.orderID && a.id > b.id);
}

// The entry's `songID` field holds the title compared by `matches`. An id with no stored entry
// never matches.
template <typename T>
bool matchesEntry(const StoreContext& context, qint64 songId, const T& track) {
    const PlaylistEntry* song = context.songs.find(songId);
    return song && matches(song->songID, song->artistName, track);
}

template <typename T>
QList<qint64> matchingFavourites(const StoreContext& context, const T& track) {
    QList<qint64> found;
    for (qint64 id : context.favourites.withTitle(track.title)) {
        const Favourite* favourite = context.favourites.find(id);
        if (matches(favourite->songName, favourite->artistName, track))
            found << id;
    }
    return found;
}

// Walks in `orderID` order and removes only the first channel with that name. The return value
// says whether one was removed.
bool deleteRecentChannelNamed(StoreContext& context, const QString& name) {
    for (const RadioChannel& channel : context.recentChannels.sorted(byChannelOrder)) {
        if (channel.name == name) {
            context.recentChannels.remove(channel.id);
            return true;
        }
    }
    return false;
}

} // namespace

struct LibraryStore::Impl {
    explicit Impl(LibraryStore* q)
        : session([q](const StoreSession::ChangedLists& lists) {
            if (lists.presets)
                Q_EMIT q->customPresetsChanged();
            if (lists.playCounts)
                Q_EMIT q->mostPlayedChanged();
            if (lists.playlists)
                Q_EMIT q->playlistsChanged();
            if (lists.favourites)
                Q_EMIT q->favouritesChanged();
        }) {}

    StoreSession session;
    // May be null; every file-copy step checks it first and then skips the copy.
    DirectoryManager* directories = nullptr;
    // Stays empty unless opening the file failed.
    QString openFailure;

    StoreContext& context() { return session.context(); }

    /// Saves; a failure writes `kind`'s line and keeps the changes pending.
    void save(SaveLog kind, StoreSession::Change change,
              const std::function<void(const StoreContext&)>& before = {}) {
        // The change is moved into the session, and `before` is handed along unchanged. Only an
        // error string comes back.
        if (const std::optional<QString> error = session.write(std::move(change), before))
            logFailedSave(kind, *error);
    }
};

LibraryStore::LibraryStore(const QString& path, DirectoryManager* directories, QObject* parent)
    : QObject(parent)
    , m_d(std::make_unique<Impl>(this)) {
    m_d->directories = directories;
    // `open` returns nullopt on success, or the error's description.
    std::optional<QString> error = m_d->session.open(path);
    if (!error)
        return;
    // The file stays as it is, for the user to recover; the session still works, in memory.
    m_d->openFailure = *error;
    qCWarning(lcStore).noquote() << QStringLiteral("Store could not be opened: ") + *error;
    // If even the in-memory fallback fails, that is only logged; `openFailure()` still reports the
    // file error.
    if (const std::optional<QString> memoryError = m_d->session.openInMemory())
        qCWarning(lcStore).noquote()
            << QStringLiteral("Store could not be opened in memory: ") + *memoryError;
}

// A write with an empty change sends only the changes still pending.
LibraryStore::~LibraryStore() {
    // A last chance for changes an earlier save could not write.
    if (const std::optional<QString> error = m_d->session.write({}))
        qCWarning(lcStore).noquote() << QStringLiteral("Unsaved changes are lost: ") + *error;
}

QString LibraryStore::openFailure() const {
    return m_d->openFailure;
}

QString LibraryStore::readOnlyReason() const {
    return m_d->session.readOnlyReason();
}

bool LibraryStore::hasPendingChanges() const {
    return m_d->context().hasChanges();
}

// Playlists

QList<Playlist> LibraryStore::fetchPlaylists() {
    // Every read calls `freshen` before taking from the context; the caller gets a sorted copy.
    m_d->session.freshen();
    return m_d->context().playlists.sorted(byOrder);
}

void LibraryStore::createPlaylist(const QString& name) {
    m_d->save(SaveLog::plain, [name](StoreContext& c) {
        // The new playlist's order is the current count, so it goes last. Example: three playlists
        // with orders 0..2 give the new one order 3; deletes renumber to keep orders gap-free. Id
        // 0 is a placeholder that `insert` replaces.
        c.playlists.insert({0, static_cast<qint32>(c.playlists.size()), name});
    });
    // Sent after the save whether or not it succeeded.
    Q_EMIT playlistsChanged();
}

void LibraryStore::renamePlaylist(const Playlist& playlist, const QString& name) {
    m_d->save(SaveLog::plain, [id = playlist.id, name](StoreContext& c) {
        // A playlist that no longer exists is skipped silently.
        if (Playlist* stored = c.playlists.edit(id))
            stored->playlistName = name;
    });
    Q_EMIT playlistsChanged();
}

void LibraryStore::deletePlaylist(const Playlist& playlist) {
    m_d->save(SaveLog::plain, [id = playlist.id](StoreContext& c) {
        const Playlist* stored = c.playlists.find(id);
        if (!stored)
            return;
        const qint64 playlistId = stored->id;
        // Entries that belong to no other playlist go with it.
        for (qint64 song : c.links.songsOf(playlistId)) {
            c.links.unlink(playlistId, song);
            if (c.links.playlistsOf(song).isEmpty())
                c.songs.remove(song);
        }
        c.playlists.remove(playlistId);
        // Closes the gap left by the deletion: orders 0, 1, 2 with 1 deleted become 0, 1.
        renumber(c.playlists, c.playlists.sorted(byOrder), &Playlist::order);
    });
    Q_EMIT playlistsChanged();
}

QList<PlaylistEntry> LibraryStore::songsOfPlaylist(const Playlist& playlist) {
    m_d->session.freshen();
    const StoreContext& context = m_d->context();
    const Playlist* stored = context.playlists.find(playlist.id);
    if (!stored)
        return {};
    QList<PlaylistEntry> entries;
    const QSet<qint64> ids = context.links.songsOf(stored->id);
    entries.reserve(ids.size());
    for (qint64 id : ids)
        entries << *context.songs.find(id);
    // Ties on `songOrder`, which migrated entries can have, fall back to id, so the order is the
    // same on every call.
    std::sort(entries.begin(), entries.end(), [](const PlaylistEntry& a, const PlaylistEntry& b) {
        return a.songOrder != b.songOrder ? a.songOrder < b.songOrder : a.id < b.id;
    });
    return entries;
}

QList<TrackRef> LibraryStore::addTracksToPlaylist(const Playlist& playlist,
                                                  const QList<TrackRef>& tracks) {
    struct Outcome {
        bool found = false;
        QList<TrackRef> duplicates;
    };
    // Shared so the lambda can report to this caller. Each run resets it first, so a run that
    // happens again does not add to an earlier result.
    const auto outcome = std::make_shared<Outcome>();
    m_d->save(SaveLog::withDescription, [id = playlist.id, tracks, outcome](StoreContext& c) {
        *outcome = {};
        const Playlist* stored = c.playlists.find(id);
        if (!stored)
            return;
        outcome->found = true;
        const qint64 playlistId = stored->id;
        // Only entries that were there before this call count as duplicates: a track given
        // twice is added twice.
        QSet<qint64> added;
        // New entries continue after the playlist's current number of entries. Example: a playlist
        // with 3 entries given 2 new tracks gives them orders 3 and 4.
        auto songOrder = static_cast<qint32>(c.links.songsOf(playlistId).size());
        for (const TrackRef& track : tracks) {
            // A null reference is skipped: neither added nor reported as a duplicate.
            if (!track)
                continue;
            const QList<qint64> sameTitle = c.songs.withTitle(track->title);
            const bool present = std::any_of(sameTitle.begin(), sameTitle.end(), [&](qint64 s) {
                return !added.contains(s) && c.links.isLinked(playlistId, s) &&
                       matchesEntry(c, s, *track);
            });
            if (present) {
                outcome->duplicates << track;
                continue;
            }
            // Id 0 is replaced by `insert`, which returns the id used for the link.
            const qint64 song = c.songs.insert({0, track->title, songOrder++, track->artistName});
            c.links.link(playlistId, song);
            added.insert(song);
        }
    });
    // Copies are made after the save, and even if it failed. A track reported as a duplicate gets
    // no copy.
    if (outcome->found && m_d->directories) {
        for (const TrackRef& track : tracks) {
            if (!track || outcome->duplicates.contains(track))
                continue;
            if (const std::optional<QString> file = ownFile(*track))
                keepCopy(*file, m_d->directories->ensurePlaylistMusicFolder());
        }
    }
    // No signal when the playlist was not found.
    if (outcome->found)
        Q_EMIT playlistsChanged();
    return outcome->duplicates;
}

void LibraryStore::removeTrackFromPlaylist(const Playlist& playlist, const Track& track) {
    // A track without a title changes nothing in the store, but its file copy may still be dropped
    // below.
    if (track.title) {
        // Handed to the save as its `before` step. It logs how many entries share the title.
        const auto count = [title = track.title](const StoreContext& c) {
            qCInfo(lcStore).noquote() << QStringLiteral("Found %1 entries titled like the track")
                                             .arg(c.songs.withTitle(title).size());
        };
        m_d->save(
            SaveLog::savingError,
            [id = playlist.id, track = TrackKey(track)](StoreContext& c) {
                const Playlist* stored = c.playlists.find(id);
                if (!stored)
                    return;
                const qint64 playlistId = stored->id;
                // Unlinked only: the entry itself stays in the store.
                for (qint64 song : c.songs.withTitle(track.title))
                    if (matchesEntry(c, song, track))
                        c.links.unlink(playlistId, song);
            },
            count);
        Q_EMIT playlistsChanged();
    }
    // The copy is dropped only when no playlist other than this one still holds a matching entry.
    if (const std::optional<QString> file = ownFile(track);
        file && m_d->directories && !isTrackInOtherPlaylist(track, playlist))
        dropCopy(*file, m_d->directories->ensurePlaylistMusicFolder());
}

bool LibraryStore::isTrackInOtherPlaylist(const Track& track, const Playlist& playlist) {
    m_d->session.freshen();
    const StoreContext& context = m_d->context();
    // The caller's id goes through `resolve` before it is compared with the ids of the link
    // holders.
    const qint64 playlistId = m_d->session.resolve(playlist.id);
    // True as soon as any matching entry is linked to any other playlist.
    for (qint64 id : context.songs.withTitle(track.title)) {
        if (!matchesEntry(context, id, track))
            continue;
        const QSet<qint64> holders = context.links.playlistsOf(id);
        if (std::any_of(holders.begin(), holders.end(),
                        [&](qint64 holder) { return holder != playlistId; }))
            return true;
    }
    return false;
}

QList<Playlist> LibraryStore::playlistsContainingTrack(const Track& track) {
    m_d->session.freshen();
    const StoreContext& context = m_d->context();
    QSet<qint64> holders;
    // Holders of all matching entries are merged; ids with no stored playlist are dropped below.
    for (qint64 id : context.songs.withTitle(track.title))
        if (matchesEntry(context, id, track))
            holders.unite(context.links.playlistsOf(id));
    QList<Playlist> found;
    for (qint64 id : holders)
        if (const Playlist* playlist = context.playlists.find(id))
            found << *playlist;
    std::sort(found.begin(), found.end(), [](const Playlist& a, const Playlist& b) {
        return a.order != b.order ? a.order < b.order : a.id < b.id;
    });
    return found;
}

void LibraryStore::deleteDownloadedTrackFromAllPlaylists(const Track& track) {
    // Each removal saves and signals on its own, so there is one save per playlist.
    for (const Playlist& playlist : playlistsContainingTrack(track))
        removeTrackFromPlaylist(playlist, track);
}

// Favourites

QList<Favourite> LibraryStore::fetchFavourites() {
    m_d->session.freshen();
    return m_d->context().favourites.sorted(byIndex);
}

bool LibraryStore::isFavourite(const Track& track) {
    m_d->session.freshen();
    return !matchingFavourites(m_d->context(), track).isEmpty();
}

void LibraryStore::addFavourite(const Track& track) {
    Favourite favourite;
    favourite.songName = track.title;
    // Stored fully encoded; `sourceID` is 0 when the track has no source status.
    if (track.tracksURL)
        favourite.songURL = track.tracksURL->toString(QUrl::FullyEncoded);
    favourite.sourceID =
        track.playerSourceStatus ? static_cast<qint64>(*track.playerSourceStatus) : 0;
    favourite.artistName = track.artistName;
    // Set by the change run, so the caller knows whether the track was new.
    const auto added = std::make_shared<bool>(false);
    m_d->save(SaveLog::plain, [favourite, track = TrackKey(track), added](StoreContext& c) mutable {
        *added = matchingFavourites(c, track).isEmpty();
        if (!*added)
            return;
        // Appended: its index is the favourites count before the insert.
        favourite.index = c.favourites.size();
        c.favourites.insert(favourite);
    });
    // An existing favourite gives no signal and no file copy.
    if (!*added)
        return;
    Q_EMIT favouritesChanged();
    if (const std::optional<QString> file = ownFile(track); file && m_d->directories)
        if (const std::optional<QString> folder = m_d->directories->favouritesFolder())
            keepCopy(*file, *folder);
}

void LibraryStore::removeFavourite(const Track& track) {
    m_d->save(SaveLog::plain, [track = TrackKey(track)](StoreContext& c) {
        // Every matching favourite is removed. The signal below is sent even when none matched.
        for (qint64 id : matchingFavourites(c, track))
            c.favourites.remove(id);
    });
    Q_EMIT favouritesChanged();
    if (const std::optional<QString> file = ownFile(track); file && m_d->directories)
        if (const std::optional<QString> folder = m_d->directories->favouritesFolder())
            dropCopy(*file, *folder);
}

// Custom presets

QList<CustomPreset> LibraryStore::fetchCustomPresets() {
    m_d->session.freshen();
    return m_d->context().presets.sorted(byPresetOrder);
}

void LibraryStore::addCustomPreset(const QString& title, const QString& eqSet) {
    m_d->save(SaveLog::plain, [title, eqSet](StoreContext& c) {
        // Appended by count. No signal follows; `customPresetsChanged` is sent only from the
        // session callback.
        c.presets.insert({0, title, static_cast<qint32>(c.presets.size()), eqSet});
    });
}

void LibraryStore::deleteCustomPreset(const CustomPreset& preset) {
    m_d->save(SaveLog::plain, [id = preset.id](StoreContext& c) {
        // An unknown id stops the change before renumbering.
        if (!c.presets.remove(id))
            return;
        renumber(c.presets, c.presets.sorted(byPresetOrder), &CustomPreset::orderID);
    });
}

void LibraryStore::swapOrderIDs(const CustomPreset& a, const CustomPreset& b) {
    m_d->save(SaveLog::plain, [a = a.id, b = b.id](StoreContext& c) {
        CustomPreset* first = c.presets.edit(a);
        // The second preset is looked up only when the first exists. Equal ids leave both presets
        // as they are.
        CustomPreset* second = first ? c.presets.edit(b) : nullptr;
        if (!second || first == second)
            return;
        std::swap(first->orderID, second->orderID);
    });
}

void LibraryStore::renameCustomPreset(const CustomPreset& preset, const QString& title) {
    m_d->save(SaveLog::plain, [id = preset.id, title](StoreContext& c) {
        if (CustomPreset* stored = c.presets.edit(id))
            stored->title = title;
    });
}

// Recent songs and play counts

QList<RecentSong> LibraryStore::fetchRecentSongs() {
    m_d->session.freshen();
    // Equal values: the newer record counts as the more recent play.
    return m_d->context().recentSongs.sorted(byRecentOrder);
}

void LibraryStore::addRecentSong(const QString& title, qint32 orderID) {
    m_d->save(SaveLog::savingError, [title, orderID](StoreContext& c) {
        auto& recent = c.recentSongs;
        const std::optional<QString> key = title;
        std::optional<qint64> previous;
        // Only one earlier record with the title goes: the one with the smallest id.
        for (const RecentSong& song : recent.records())
            if (song.title == key && (!previous || song.id < *previous))
                previous = song.id;
        if (previous)
            recent.remove(*previous);
        recent.insert({0, key, orderID});

        // Trim: renumber oldest first, keep the most recent ones.
        const QList<RecentSong> all = recent.sorted(byRecentOrder);
        renumber(recent, all, &RecentSong::orderID);
        for (qsizetype i = 0; i < all.size() - shortListLength; ++i)
            recent.remove(all[i].id);
    });
}

QList<PlayCount> LibraryStore::fetchMostPlayed() {
    m_d->session.freshen();
    // Highest counts come first. Example: counts 7, 4, 3 give 7, 4, since 3 is below the
    // threshold.
    QList<PlayCount> found = m_d->context().mostPlayed.sorted(
        [](const PlayCount& a, const PlayCount& b) { return a.totalCount > b.totalCount; });
    found.erase(
        std::remove_if(found.begin(), found.end(),
                       [](const PlayCount& m) { return m.totalCount < mostPlayedThreshold; }),
        found.end());
    return found;
}

void LibraryStore::incrementPlayCount(const QString& title) {
    m_d->save(SaveLog::savingError, [title](StoreContext& c) {
        const QList<qint64> sameTitle = c.mostPlayed.withTitle(title);
        // A new title starts at 1; otherwise only the first record with that title is incremented.
        if (sameTitle.isEmpty())
            c.mostPlayed.insert({0, title, 1});
        else
            ++c.mostPlayed.edit(sameTitle.first())->totalCount;
    });
    Q_EMIT mostPlayedChanged();
}

// Radio lists

QList<RadioChannel> LibraryStore::fetchFavoriteChannels() {
    m_d->session.freshen();
    return m_d->context().favoriteChannels.sorted(byFavoriteChannelOrder);
}

QList<RadioChannel> LibraryStore::fetchRecentChannels() {
    m_d->session.freshen();
    return m_d->context().recentChannels.sorted(byChannelOrder);
}

bool LibraryStore::isFavoriteChannel(const QString& name) {
    m_d->session.freshen();
    const auto& channels = m_d->context().favoriteChannels.records();
    return std::any_of(channels.begin(), channels.end(),
                       [&](const RadioChannel& channel) { return channel.name == name; });
}

void LibraryStore::addFavoriteChannel(const RadioChannel& channel) {
    RadioChannel record = channel;
    // Forced to 0, so the sort below puts it first, ahead of the former first station.
    record.orderID = 0;
    m_d->save(SaveLog::savingError, [record](StoreContext& c) {
        auto& favourites = c.favoriteChannels;
        favourites.insert(record);
        const QList<RadioChannel> ordered = favourites.sorted(byFavoriteChannelOrder);
        // Renumbering comes before the trim. Example: 20 stations plus the new one are numbered
        // 0..20, and the one at 20 is removed.
        renumber(favourites, ordered, &RadioChannel::orderID);
        for (qsizetype i = shortListLength; i < ordered.size(); ++i)
            favourites.remove(ordered[i].id);
    });
}

void LibraryStore::removeFavoriteChannel(const QString& name) {
    m_d->save(SaveLog::savingError, [name](StoreContext& c) {
        for (const RadioChannel& channel : c.favoriteChannels.sorted(byFavoriteChannelOrder)) {
            if (channel.name == name) {
                // Only the first station with that name, in list order, is removed.
                c.favoriteChannels.remove(channel.id);
                return;
            }
        }
    });
}

void LibraryStore::addRecentChannel(const RadioChannel& channel, qint64 orderID) {
    RadioChannel record = channel;
    record.orderID = orderID;
    m_d->save(SaveLog::savingError, [record](StoreContext& c) {
        auto& recent = c.recentChannels;
        // An earlier entry with the same name is removed first, so a restarted station moves to
        // its new `orderID`.
        deleteRecentChannelNamed(c, record.name.value_or(QString()));
        recent.insert(record);
        // Our choice: the list keeps the most recently started stations (the newest last), so
        // the ones that drop out are the oldest, never the station just added.
        const QList<RadioChannel> ordered = recent.sorted(byChannelOrder);
        // Example: 21 stations give dropped = 1. The oldest is removed and the other 20 are
        // renumbered 0..19.
        const qsizetype dropped = std::max<qsizetype>(0, ordered.size() - shortListLength);
        for (qsizetype i = 0; i < dropped; ++i)
            recent.remove(ordered[i].id);
        renumber(recent, ordered.mid(dropped), &RadioChannel::orderID);
    });
}

bool LibraryStore::deleteRecentChannel(const QString& name) {
    const auto deleted = std::make_shared<bool>(false);
    m_d->save(SaveLog::savingError,
              [name, deleted](StoreContext& c) { *deleted = deleteRecentChannelNamed(c, name); });
    return *deleted;
}

// Carrying an older store in

Playlist LibraryStore::insertPlaylist(const std::optional<QString>& playlistName, qint32 order) {
    const auto playlist = std::make_shared<Playlist>(Playlist{0, order, playlistName});
    // The id comes from the staged change writing into the shared record. The copy returned is
    // taken right after `stage` returns.
    m_d->session.stage(
        [playlist](StoreContext& c) { playlist->id = c.playlists.insert(*playlist); });
    return *playlist;
}

void LibraryStore::insertPlaylistEntry(const Playlist& playlist,
                                       const std::optional<QString>& songID, qint32 songOrder) {
    m_d->session.stage([id = playlist.id, songID, songOrder](StoreContext& c) {
        const Playlist* stored = c.playlists.find(id);
        if (!stored)
            return;
        const qint64 playlistId = stored->id;
        // The entry has no artist, so `matches` accepts it for a track with any artist.
        c.links.link(playlistId, c.songs.insert({0, songID, songOrder, std::nullopt}));
    });
}

void LibraryStore::insertRecentSong(const std::optional<QString>& title, qint32 orderID) {
    m_d->session.stage([title, orderID](StoreContext& c) {
        c.recentSongs.insert({0, title, orderID});
    });
}

void LibraryStore::insertPlayCount(const std::optional<QString>& title, qint32 totalCount) {
    m_d->session.stage([title, totalCount](StoreContext& c) {
        c.mostPlayed.insert({0, title, totalCount});
    });
}

void LibraryStore::insertCustomPreset(const std::optional<QString>& title,
                                      const std::optional<QString>& eqSet, qint32 orderID) {
    m_d->session.stage([title, eqSet, orderID](StoreContext& c) {
        c.presets.insert({0, title, orderID, eqSet});
    });
}

bool LibraryStore::saveContext(QString* error) {
    // A write with an empty change sends only what is already pending, such as the staged
    // migration inserts.
    const std::optional<QString> failure = m_d->session.write({});
    if (failure && error)
        *error = *failure;
    return !failure;
}

} // namespace tonewell
