/*
 * Keeps the app's stored lists (playlists and their entries, favourite tracks, custom presets,
 * recent songs, play counts, favourite and recent radio stations) in a StoreContext loaded from a
 * StoreDatabase. Each public operation edits records in the context's tables and then writes them
 * back through Impl::save; a failed save logs a fixed line and leaves the changes pending for a
 * later save or the destructor. Tracks are matched to stored records by title and, when one is
 * stored, by artist. For app-owned local files the manager also keeps a copy in a playlist or
 * favourites folder named by DirectoryManager, and drops it when no record still needs it. Ordered
 * lists are renumbered 0..n-1 after deletions and the short lists are trimmed to 20, while the
 * insert… methods carry an older store in without saving until saveContext.
 */
#include "store/CoreDataManager.h"

#include "store/DirectoryManager.h"
#include "store/StoreContext.h"
#include "store/StoreDatabase.h"
#include "store/StoreLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace tonewell {

namespace {

// The instance shared() returns; setShared stores the pointer without taking ownership, and it
// stays null until set.
CoreDataManager* sharedManager = nullptr;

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

// Writes at warning level on lcStore; the plain kind drops the description, so the store's error
// text is not shown in that case.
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
bool matches(const std::optional<QString>& storedTitle, const std::optional<QString>& storedArtist,
             const Tracks& track) {
    // std::optional comparison: two absent titles are equal, while an absent and a present one
    // differ, so an untitled track matches only untitled records.
    if (storedTitle != track.title)
        return false;
    // An absent stored artist matches any artist, e.g. a record imported with no artist matches
    // the same title by anyone; a present one must equal the track's artist exactly.
    return !storedArtist || storedArtist == track.artistName;
}

/// The app-owned audio file behind a track of source kind 1, of which the store keeps copies.
std::optional<QString> ownFile(const Tracks& track) {
    // Only a source status of file with a local file URL qualifies; an absent status or a remote
    // URL gives no file, so no copy is kept or dropped.
    if (track.playerSourceStatus != PlayerSourceStatus::file || !track.tracksURL ||
        !track.tracksURL->isLocalFile())
        return std::nullopt;
    return track.tracksURL->toLocalFile();
}

// The copy keeps the source's bare file name as made usable by DirectoryManager::safeFileName;
// with no usable name there is no path, and both callers stop there.
std::optional<QString> copyPath(const QString& folder, const QString& file) {
    const std::optional<QString> name = DirectoryManager::safeFileName(QFileInfo(file).fileName());
    if (!name)
        return std::nullopt;
    return QDir(folder).filePath(*name);
}

// A dangling symbolic link reports exists() false, so isSymLink is checked too: such a link still
// occupies the name, so keepCopy leaves it and dropCopy removes it.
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
    // Copies are found by file name alone, so whatever file already has this name is treated as
    // the copy and nothing is overwritten.
    if (standsThere(*target))
        return;
    QFile source(file);
    if (!source.copy(*target))
        qCWarning(lcStore).noquote()
            << QStringLiteral("Unable to copy file: ") + source.errorString();
}

void dropCopy(const QString& file, const QString& folder) {
    const std::optional<QString> target = copyPath(folder, file);
    // Nothing to remove is not an error; only a failed removal is logged.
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
    // Compares before editing, so unchanged records are not touched. Example: orders 0, 2, 3 after
    // a deletion become 0, 1, 2, with only the last two edited. The caller passes the records in
    // the order it wants numbered.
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
bool byPresetOrder(const MyPreset& a, const MyPreset& b) {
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

} // namespace

// Holds the open database, the in-memory tables loaded from it, the optional folder provider and
// the message of a failed open; every public method works on `context` and writes it back through
// save.
struct CoreDataManager::Impl {
    StoreDatabase database;
    std::unique_ptr<StoreContext> context = std::make_unique<StoreContext>();
    DirectoryManager* directories = nullptr;
    QString openFailure;

    /// Saves; a failure writes `kind`'s line and keeps the changes pending.
    void save(SaveLog kind) {
        // StoreContext::save returns an error text on failure and nothing on success.
        if (const std::optional<QString> error = context->save(database))
            logFailedSave(kind, *error);
    }

    // A playlist entry matches a track when the entry exists and passes the match rule, with its
    // songID as the title; an unknown id never matches.
    bool entryMatches(qint64 songId, const Tracks& track) const {
        const Songs* song = context->songs.find(songId);
        return song && matches(song->songID, song->artistName, track);
    }
    // Narrows by title through the favourites index first, then applies the full rule, so two
    // favourites with the same title but different stored artists are told apart.
    QList<qint64> matchingFavourites(const Tracks& track) const {
        QList<qint64> found;
        for (qint64 id : context->favourites.withTitle(track.title)) {
            const Favourite* favourite = context->favourites.find(id);
            if (matches(favourite->songName, favourite->artistName, track))
                found << id;
        }
        return found;
    }
};

// Opening and loading happen here; on any failure the session falls back to an empty context over
// an in-memory database, and openFailure keeps the message.
CoreDataManager::CoreDataManager(const QString& path, DirectoryManager* directories,
                                 QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl>()) {
    d->directories = directories;
    std::optional<QString> error = d->database.open(path);
    if (!error)
        error = d->context->load(d->database);
    if (!error)
        return;
    // The file stays as it is, for the user to recover; the session still works, in memory.
    d->openFailure = *error;
    qCWarning(lcStore).noquote() << QStringLiteral("Store could not be opened: ") + *error;
    // A load may have failed half way, so the context is replaced by an empty one rather than kept
    // partly filled.
    d->context = std::make_unique<StoreContext>();
    // A failure here is only logged; the constructor still completes.
    if (const std::optional<QString> memoryError = d->database.openInMemory())
        qCWarning(lcStore).noquote()
            << QStringLiteral("Store could not be opened in memory: ") + *memoryError;
}

CoreDataManager::~CoreDataManager() {
    // A last chance for changes an earlier save could not write.
    if (const std::optional<QString> error = d->context->save(d->database))
        qCWarning(lcStore).noquote() << QStringLiteral("Unsaved changes are lost: ") + *error;
}

CoreDataManager* CoreDataManager::shared() {
    return sharedManager;
}

void CoreDataManager::setShared(CoreDataManager* manager) {
    sharedManager = manager;
}

// Holds text only after the constructor's fallback to memory.
QString CoreDataManager::openFailure() const {
    return d->openFailure;
}

bool CoreDataManager::hasPendingChanges() const {
    return d->context->hasChanges();
}

// Playlists

QList<Playlist> CoreDataManager::fetchPlaylists() {
    // Sorted by order alone; createPlaylist and deletePlaylist keep the stored orders at 0..n-1.
    return d->context->playlists.sorted(byOrder);
}

void CoreDataManager::createPlaylist(const QString& name) {
    auto& playlists = d->context->playlists;
    // The new playlist takes the current count as its order, so it sorts last: with playlists
    // numbered 0..2 it gets 3. Id 0 is passed and the table assigns the real one, as
    // insertPlaylist shows.
    playlists.insert({0, static_cast<qint32>(playlists.size()), name});
    d->save(SaveLog::plain);
}

void CoreDataManager::renamePlaylist(const Playlist& playlist, const QString& name) {
    // An unknown id is ignored and nothing is saved.
    Playlist* stored = d->context->playlists.edit(playlist.id);
    if (!stored)
        return;
    stored->playlistName = name;
    d->save(SaveLog::plain);
}

// An unknown playlist is ignored.
void CoreDataManager::deletePlaylist(const Playlist& playlist) {
    StoreContext& context = *d->context;
    if (!context.playlists.find(playlist.id))
        return;
    // Entries that belong to no other playlist go with it.
    for (qint64 song : context.links.songsOf(playlist.id)) {
        context.links.unlink(playlist.id, song);
        if (context.links.playlistsOf(song).isEmpty())
            context.songs.remove(song);
    }
    context.playlists.remove(playlist.id);
    d->save(SaveLog::plain);
    // Closes the gap left by the removed playlist: orders 0, 1, 2 with 1 deleted become 0, 1. The
    // second save writes this renumbering.
    renumber(context.playlists, context.playlists.sorted(byOrder), &Playlist::order);
    d->save(SaveLog::plain);
}

// Looks up every linked entry; the set's order is arbitrary, so the list is sorted afterwards.
QList<Songs> CoreDataManager::songsOfPlaylist(const Playlist& playlist) {
    const StoreContext& context = *d->context;
    QList<Songs> entries;
    const QSet<qint64> ids = context.links.songsOf(playlist.id);
    entries.reserve(ids.size());
    for (qint64 id : ids)
        entries << *context.songs.find(id);
    // songOrder first and id for ties, so equal positions still come out in the same order on
    // every call.
    std::sort(entries.begin(), entries.end(), [](const Songs& a, const Songs& b) {
        return a.songOrder != b.songOrder ? a.songOrder < b.songOrder : a.id < b.id;
    });
    return entries;
}

// Returns the tracks skipped as already present; an unknown playlist gives an empty list and
// nothing is saved.
QList<TrackRef> CoreDataManager::addTracksToPlaylist(const Playlist& playlist,
                                                     const QList<TrackRef>& tracks) {
    StoreContext& context = *d->context;
    if (!context.playlists.find(playlist.id))
        return {};
    // Only entries that were there before this call count as duplicates: a track given twice
    // is added twice.
    QSet<qint64> added;
    // New entries are numbered on from the current link count: a playlist holding 5 entries gives
    // the next ones 5, 6 and so on.
    auto songOrder = static_cast<qint32>(context.links.songsOf(playlist.id).size());
    QList<TrackRef> duplicates;
    for (const TrackRef& track : tracks) {
        // Null references are skipped and are not reported as duplicates.
        if (!track)
            continue;
        // A track counts as present only through an entry of matching title and artist that this
        // playlist already links.
        const QList<qint64> sameTitle = context.songs.withTitle(track->title);
        const bool present = std::any_of(sameTitle.begin(), sameTitle.end(), [&](qint64 id) {
            return !added.contains(id) && context.links.isLinked(playlist.id, id) &&
                   d->entryMatches(id, *track);
        });
        if (present) {
            duplicates << track;
            continue;
        }
        const qint64 id = context.songs.insert({0, track->title, songOrder++, track->artistName});
        context.links.link(playlist.id, id);
        added.insert(id);
        // Only app-owned local files are copied, and only when a folder provider was given;
        // ensurePlaylistMusicFolder names the one folder shared by all playlists.
        if (const std::optional<QString> file = ownFile(*track); file && d->directories)
            keepCopy(*file, d->directories->ensurePlaylistMusicFolder());
    }
    // One save covers all entries added by this call.
    d->save(SaveLog::withDescription);
    return duplicates;
}

// Unlinks each entry of the playlist that matches the track, then drops the kept file copy unless
// another playlist still links a matching entry.
void CoreDataManager::removeTrackFromPlaylist(const Playlist& playlist, const Tracks& track) {
    StoreContext& context = *d->context;
    // An untitled track unlinks nothing here, but its copy may still be dropped below.
    if (track.title) {
        const QList<qint64> sameTitle = context.songs.withTitle(track.title);
        qCInfo(lcStore).noquote()
            << QStringLiteral("Found %1 entries titled like the track").arg(sameTitle.size());
        for (qint64 id : sameTitle) {
            if (!d->entryMatches(id, track))
                continue;
            // Unlinked only: the entry itself stays in the store.
            context.links.unlink(playlist.id, id);
            // Saves once per matching entry.
            d->save(SaveLog::savingError);
        }
    }
    // The check looks only at playlists other than this one, so the copy goes only when the last
    // playlist holding the track lets it go.
    if (const std::optional<QString> file = ownFile(track);
        file && d->directories && !isTrackInOtherPlaylist(track, playlist))
        dropCopy(*file, d->directories->ensurePlaylistMusicFolder());
}

// True when any entry matching the track is linked to a playlist other than `playlist`; entries
// linked only to `playlist`, or to none, give false.
bool CoreDataManager::isTrackInOtherPlaylist(const Tracks& track, const Playlist& playlist) {
    const StoreContext& context = *d->context;
    for (qint64 id : context.songs.withTitle(track.title)) {
        if (!d->entryMatches(id, track))
            continue;
        const QSet<qint64> holders = context.links.playlistsOf(id);
        if (std::any_of(holders.begin(), holders.end(),
                        [&](qint64 holder) { return holder != playlist.id; }))
            return true;
    }
    return false;
}

// Gathers the playlists linking any matching entry into a set, so a playlist linking several
// matching entries is listed once.
QList<Playlist> CoreDataManager::playlistsContainingTrack(const Tracks& track) {
    const StoreContext& context = *d->context;
    QSet<qint64> holders;
    for (qint64 id : context.songs.withTitle(track.title))
        if (d->entryMatches(id, track))
            holders.unite(context.links.playlistsOf(id));
    QList<Playlist> found;
    // Ids without a playlist record are skipped.
    for (qint64 id : holders)
        if (const Playlist* playlist = context.playlists.find(id))
            found << *playlist;
    std::sort(found.begin(), found.end(), [](const Playlist& a, const Playlist& b) {
        return a.order != b.order ? a.order < b.order : a.id < b.id;
    });
    return found;
}

// The list is taken before any removal; each earlier removal still finds later playlists holding
// the track, so the kept copy is dropped only at the last one.
void CoreDataManager::deleteDownloadedTrackFromAllPlaylists(const Tracks& track) {
    for (const Playlist& playlist : playlistsContainingTrack(track))
        removeTrackFromPlaylist(playlist, track);
}

// Favourites

QList<Favourite> CoreDataManager::fetchFavourites() {
    return d->context->favourites.sorted(byIndex);
}

// True when at least one favourite passes the title and artist rule.
bool CoreDataManager::isFavourite(const Tracks& track) {
    return !d->matchingFavourites(track).isEmpty();
}

// A track already matching a favourite is not added again, so repeated calls leave one record.
void CoreDataManager::addFavourite(const Tracks& track) {
    if (isFavourite(track))
        return;
    auto& favourites = d->context->favourites;
    Favourite favourite;
    // Appended at the end: the index is the current count.
    favourite.index = favourites.size();
    favourite.songName = track.title;
    if (track.tracksURL)
        favourite.songURL = track.tracksURL->toString(QUrl::FullyEncoded);
    // The numeric value of the player source status, or 0 when the track has none.
    favourite.sourceID =
        track.playerSourceStatus ? static_cast<qint64>(*track.playerSourceStatus) : 0;
    favourite.artistName = track.artistName;
    favourites.insert(favourite);
    d->save(SaveLog::plain);
    // The copy goes into the favourites folder only when the provider returns one; without a
    // folder the favourite is still saved.
    if (const std::optional<QString> file = ownFile(track); file && d->directories)
        if (const std::optional<QString> folder = d->directories->favouritesFolder())
            keepCopy(*file, *folder);
}

// Removes every matching favourite, saving after each, then drops the kept copy, even when no
// favourite matched.
void CoreDataManager::removeFavourite(const Tracks& track) {
    for (qint64 id : d->matchingFavourites(track)) {
        d->context->favourites.remove(id);
        d->save(SaveLog::plain);
    }
    if (const std::optional<QString> file = ownFile(track); file && d->directories)
        if (const std::optional<QString> folder = d->directories->favouritesFolder())
            dropCopy(*file, *folder);
}

// Custom presets

QList<MyPreset> CoreDataManager::fetchCustomPresets() {
    return d->context->presets.sorted(byPresetOrder);
}

void CoreDataManager::addCustomPreset(const QString& title, const QString& eqSet) {
    auto& presets = d->context->presets;
    // orderID is the current count, so the new preset sorts last.
    presets.insert({0, title, static_cast<qint32>(presets.size()), eqSet});
    d->save(SaveLog::plain);
}

// remove reports whether the id existed; an unknown preset changes nothing.
void CoreDataManager::deleteCustomPreset(const MyPreset& preset) {
    auto& presets = d->context->presets;
    if (!presets.remove(preset.id))
        return;
    d->save(SaveLog::plain);
    // Renumbers the remaining presets 0..n-1 along their current order, then saves that.
    renumber(presets, presets.sorted(byPresetOrder), &MyPreset::orderID);
    d->save(SaveLog::plain);
}

// Exchanges the positions of two stored presets; the same preset twice or an unknown one is
// ignored. Example: orderIDs 1 and 4 become 4 and 1.
void CoreDataManager::swapOrderIDs(const MyPreset& a, const MyPreset& b) {
    auto& presets = d->context->presets;
    if (a.id == b.id || !presets.find(a.id) || !presets.find(b.id))
        return;
    std::swap(presets.edit(a.id)->orderID, presets.edit(b.id)->orderID);
    d->save(SaveLog::plain);
}

void CoreDataManager::renameCustomPreset(const MyPreset& preset, const QString& title) {
    MyPreset* stored = d->context->presets.edit(preset.id);
    if (!stored)
        return;
    stored->title = title;
    d->save(SaveLog::plain);
}

// Recent songs and play counts

QList<RecentSong> CoreDataManager::fetchRecentSongs() {
    // Equal values: the newer record counts as the more recent play.
    return d->context->recentSongs.sorted(byRecentOrder);
}

// Moves a title to the caller's position in the recent list: the record of that title with the
// lowest id is removed, then a new record with `orderID` is added, and the list is trimmed.
void CoreDataManager::addRecentSong(const QString& title, qint32 orderID) {
    auto& recent = d->context->recentSongs;
    const std::optional<QString> key = title;
    std::optional<qint64> previous;
    // Only one earlier record is removed, even if the title occurs several times.
    for (const RecentSong& song : recent.records())
        if (song.title == key && (!previous || song.id < *previous))
            previous = song.id;
    if (previous) {
        recent.remove(*previous);
        d->save(SaveLog::savingError);
    }
    // Removal, insert and trim are each saved separately, each failure logged with the
    // saving-error lines.
    recent.insert({0, key, orderID});
    d->save(SaveLog::savingError);

    // Trim: renumber oldest first, keep the most recent ones.
    const QList<RecentSong> all = recent.sorted(byRecentOrder);
    // The orderIDs become 0..n-1 from the lowest, and the first n-20 in that order are removed.
    // Example: 21 records numbered 0..20 lose the one at 0 and keep 1..20. With 20 or fewer the
    // loop never runs, since the signed bound is not positive.
    renumber(recent, all, &RecentSong::orderID);
    for (qsizetype i = 0; i < all.size() - shortListLength; ++i)
        recent.remove(all[i].id);
    d->save(SaveLog::savingError);
}

// Highest count first; titles started fewer than four times are left out, e.g. counts 5 and 3 give
// only the 5.
QList<MostlyPlayed> CoreDataManager::fetchMostPlayed() {
    QList<MostlyPlayed> found = d->context->mostPlayed.sorted(
        [](const MostlyPlayed& a, const MostlyPlayed& b) { return a.totalCount > b.totalCount; });
    found.erase(
        std::remove_if(found.begin(), found.end(),
                       [](const MostlyPlayed& m) { return m.totalCount < mostPlayedThreshold; }),
        found.end());
    return found;
}

// Adds one to the first record with this title, or starts a new record at 1; mostPlayedChanged is
// emitted after the save, whatever its outcome.
void CoreDataManager::incrementPlayCount(const QString& title) {
    auto& played = d->context->mostPlayed;
    const QList<qint64> sameTitle = played.withTitle(title);
    if (sameTitle.isEmpty())
        played.insert({0, title, 1});
    else
        ++played.edit(sameTitle.first())->totalCount;
    d->save(SaveLog::savingError);
    Q_EMIT mostPlayedChanged();
}

// Radio lists

QList<RadioChannel> CoreDataManager::fetchFavoriteChannels() {
    // Newest favourite first among equal positions; after addFavoriteChannel renumbers, every
    // position is unique.
    return d->context->favoriteChannels.sorted(byFavoriteChannelOrder);
}

QList<RadioChannel> CoreDataManager::fetchRecentChannels() {
    return d->context->recentChannels.sorted(byChannelOrder);
}

// Matches by name only; a station without a name never matches, since an absent optional never
// equals a string.
bool CoreDataManager::isFavoriteChannel(const QString& name) {
    const auto& channels = d->context->favoriteChannels.records();
    return std::any_of(channels.begin(), channels.end(),
                       [&](const RadioChannel& channel) { return channel.name == name; });
}

// Puts the station at position 0, ahead of every stored one, then renumbers and keeps only the
// first 20.
void CoreDataManager::addFavoriteChannel(const RadioChannel& channel) {
    auto& favourites = d->context->favoriteChannels;
    RadioChannel record = channel;
    record.orderID = 0;
    favourites.insert(record);
    d->save(SaveLog::savingError);

    // Example: stations at 0..19 plus the new one at 0 sort as the new one, then 0, 1..19;
    // renumbering makes them 0..20, and the one now at 20 is removed.
    const QList<RadioChannel> ordered = favourites.sorted(byFavoriteChannelOrder);
    renumber(favourites, ordered, &RadioChannel::orderID);
    for (qsizetype i = shortListLength; i < ordered.size(); ++i)
        favourites.remove(ordered[i].id);
    d->save(SaveLog::savingError);
}

// Removes only the first station with this name in list order, then saves; no match means no save.
void CoreDataManager::removeFavoriteChannel(const QString& name) {
    auto& favourites = d->context->favoriteChannels;
    for (const RadioChannel& channel : favourites.sorted(byFavoriteChannelOrder)) {
        if (channel.name == name) {
            favourites.remove(channel.id);
            d->save(SaveLog::savingError);
            return;
        }
    }
}

// Removes an earlier record with the same station name, so starting a station again moves it, then
// adds the station with the caller's orderID.
void CoreDataManager::addRecentChannel(const RadioChannel& channel, qint64 orderID) {
    auto& recent = d->context->recentChannels;
    deleteRecentChannel(channel.name.value_or(QString()));
    RadioChannel record = channel;
    record.orderID = orderID;
    recent.insert(record);
    d->save(SaveLog::savingError);

    // Our choice: the list keeps the most recently started stations (the newest last), so the
    // ones that drop out are the oldest, never the station just added.
    const QList<RadioChannel> ordered = recent.sorted(byChannelOrder);
    // Drops the lowest orderIDs beyond 20, then numbers the rest 0..n-1. Example: of 21 records
    // the first in order is removed and the other 20 become 0..19.
    const qsizetype dropped = std::max<qsizetype>(0, ordered.size() - shortListLength);
    for (qsizetype i = 0; i < dropped; ++i)
        recent.remove(ordered[i].id);
    renumber(recent, ordered.mid(dropped), &RadioChannel::orderID);
    d->save(SaveLog::savingError);
}

// Returns whether a station of that name was found; only the first in order is removed.
bool CoreDataManager::deleteRecentChannel(const QString& name) {
    auto& recent = d->context->recentChannels;
    for (const RadioChannel& channel : recent.sorted(byChannelOrder)) {
        if (channel.name == name) {
            recent.remove(channel.id);
            d->save(SaveLog::savingError);
            return true;
        }
    }
    return false;
}

// Carrying an older store in

Playlist CoreDataManager::insertPlaylist(const std::optional<QString>& playlistName, qint32 order) {
    // Import path: the insert… methods do not save, saveContext writes them. The copy returned
    // carries the id the table assigns, so entries can be linked to it.
    Playlist playlist{0, order, playlistName};
    playlist.id = d->context->playlists.insert(playlist);
    return playlist;
}

void CoreDataManager::insertPlaylistEntry(const Playlist& playlist,
                                          const std::optional<QString>& songID, qint32 songOrder) {
    StoreContext& context = *d->context;
    if (!context.playlists.find(playlist.id))
        return;
    // Imported entries carry no artist, so by the match rule they match a track of this title by
    // any artist. An unknown playlist is ignored.
    const qint64 id = context.songs.insert({0, songID, songOrder, std::nullopt});
    context.links.link(playlist.id, id);
}

// Inserted as given, without trimming or a duplicate check.
void CoreDataManager::insertRecentSong(const std::optional<QString>& title, qint32 orderID) {
    d->context->recentSongs.insert({0, title, orderID});
}

void CoreDataManager::insertMostlyPlayed(const std::optional<QString>& title, qint32 totalCount) {
    d->context->mostPlayed.insert({0, title, totalCount});
}

void CoreDataManager::insertCustomPreset(const std::optional<QString>& title,
                                         const std::optional<QString>& eqSet, qint32 orderID) {
    d->context->presets.insert({0, title, orderID, eqSet});
}

// Writes pending changes now; on failure the message goes to `error` when a pointer is given, and
// false is returned.
bool CoreDataManager::saveContext(QString* error) {
    const std::optional<QString> failure = d->context->save(d->database);
    if (failure && error)
        *error = *failure;
    return !failure;
}

} // namespace tonewell
