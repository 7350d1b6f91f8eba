/*
 * Implements the playlist, favourites, recent and most-played subcommands over the library store.
 * Each runner checks its arguments against a usage text first. A changing action also checks
 * mayChange before touching the store and then calls saved() so pending changes reach disk before
 * the process ends. Most changes go through the same dialog, picker and alert objects the screens
 * use, so names, refusals and messages follow the screens' rules. Files named on the command line
 * become music-folder tracks through importIntoMusic, and titles given for removal become tracks
 * through fileTrackTitled.
 */
#include "app/Application.h"
#include "app/Cli.h"
#include "store/DefaultManager.h"
#include "store/DirectoryManager.h"
#include "store/LibraryStore.h"
#include "ui/AddToPlaylistPicker.h"
#include "ui/CreatePlaylistDialog.h"
#include "ui/DeletePlaylistAlert.h"
#include "ui/PlaylistScreens.h"
#include "ui/RenamePlaylistDialog.h"

#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <optional>

namespace tonewell {

namespace {

// Printed whenever a playlist invocation is malformed, and also used as the head of the command's
// full help text.
const QString kPlaylistUsage = QStringLiteral("Usage: tonewell playlist list\n"
                                              "       tonewell playlist create NAME\n"
                                              "       tonewell playlist rename NAME NEW-NAME\n"
                                              "       tonewell playlist delete NAME\n"
                                              "       tonewell playlist show NAME\n"
                                              "       tonewell playlist add NAME FILE...\n"
                                              "       tonewell playlist remove NAME TITLE\n");

// Printed for any favourites invocation that matches none of its three shapes; also heads the full
// help text.
const QString kFavouritesUsage = QStringLiteral("Usage: tonewell favourites list\n"
                                                "       tonewell favourites add FILE\n"
                                                "       tonewell favourites remove TITLE\n");

// The player page's texts for its favourite button.
const QString kAddedToFavourites = QStringLiteral("Added to Favorites.");
const QString kRemovedFromFavourites = QStringLiteral("Removed from Favorites.");

// Returns Cli::kUsage so a caller can end with `return usageError(...)` in one step.
int usageError(CliIo& io, const QString& usage) {
    io.err << usage;
    return Cli::kUsage;
}

/// One line: the title, then ": " and the message when there is one.
QString messageText(const ScreenMessage& message) {
    // With an empty message the title stands alone; a title "T" and message "M" give "T: M".
    return message.message.isEmpty() ? message.title
                                     : message.title + QStringLiteral(": ") + message.message;
}

/// Changes need a library file this process may write: says why not.
bool mayChange(LibraryStore& store, CliIo& io) {
    // An empty reason means the library is writable. Any other text is quoted to the user. Callers
    // ask before changing anything, so a read-only library is never touched.
    const QString readOnly = store.readOnlyReason();
    if (readOnly.isEmpty())
        return true;
    io.err << "tonewell: the library is read-only (" << readOnly << "); nothing was changed\n";
    return false;
}

/// A change whose save failed would be lost when the command ends: one more try, then say so.
bool saved(LibraryStore& store, CliIo& io) {
    QString error;
    // When nothing is pending no save is attempted and the result is true; otherwise saveContext's
    // result decides, and its error text is printed on failure.
    if (!store.hasPendingChanges() || store.saveContext(&error))
        return true;
    io.err << "tonewell: the library could not be saved: " << error << '\n';
    return false;
}

/// Several playlists may share a name: the first in list order is the one meant.
std::optional<Playlist> playlistNamed(LibraryStore& store, const QString& name, CliIo& io) {
    // Matching is exact and case-sensitive. A playlist with no name never matches, since an empty
    // optional never equals a QString.
    const QList<Playlist> playlists = store.fetchPlaylists();
    const auto found = std::find_if(playlists.begin(), playlists.end(),
                                    [&](const Playlist& p) { return p.playlistName == name; });
    if (found == playlists.end()) {
        io.err << "No playlist named '" << name << "'\n";
        return std::nullopt;
    }
    return *found;
}

/// The track of `file` in "Music": the file already there under the same name, or a copy
/// made now. Null, with the reason printed, when it cannot be had.
TrackRef importIntoMusic(DirectoryManager& directories, const QString& file, CliIo& io) {
    // Only the file-name part is kept. Given /a/x.mp3 and later /b/x.mp3, the second resolves to
    // the x.mp3 already copied from /a, whatever its content.
    const QString name = QFileInfo(file).fileName();
    // A copy is made only when no file of that name is in the music folder yet.
    if (!directories.findFile(name)) {
        QString error;
        if (!directories.copyIntoMusic(file, &error)) {
            io.err << "tonewell: cannot import '" << file << "': " << error << '\n';
            return {};
        }
    }
    // Looked up by name whether the file was just copied or was already there; a null result is
    // reported with its own reason.
    TrackRef track = directories.trackForFileName(name);
    if (!track)
        io.err << "tonewell: cannot import '" << file << "': it is not in the music folder\n";
    return track;
}

/// The track a file in "Music" titled `title` is, whether or not the file is still there, so
/// that entries and copies of a file deleted since are found too.
TrackRef fileTrackTitled(DirectoryManager& directories, const QString& title) {
    // A file still present yields its real track.
    if (TrackRef track = directories.trackForFileName(title))
        return track;
    std::optional<QUrl> url;
    // When safeFileName refuses the title the URL stays empty, and the track is built without one.
    if (const std::optional<QString> name = DirectoryManager::safeFileName(title))
        url = QUrl::fromLocalFile(directories.ensureMusicFolder() + u'/' + *name);
    // The built track is used only as the key handed to the store's favourite and playlist
    // lookups. It carries the title, a "00:00" length, the file status and the music-folder URL
    // where one could be formed.
    return std::make_shared<Track>(title, std::nullopt, std::nullopt, QStringLiteral("00:00"),
                                   std::nullopt, std::nullopt, url, PlayerSourceStatus::file,
                                   std::nullopt, false);
}

int playlistList(LibraryStore& store, CliIo& io) {
    // A playlist without a name prints an empty first field; the count comes from the store's
    // entries for it, worded by PlaylistScreens.
    for (const Playlist& playlist : store.fetchPlaylists())
        io.out << playlist.playlistName.value_or(QString()) << '\t'
               << PlaylistScreens::songCountText(store.songsOfPlaylist(playlist).size()) << '\n';
    return Cli::kOk;
}

int playlistCreate(LibraryStore& store, const QString& name, CliIo& io) {
    // The dialog applies the screen's trimming and refusal rules, so the command line and the
    // screen accept the same names.
    CreatePlaylistDialog dialog(store);
    dialog.setText(name);
    if (!dialog.isCreateEnabled()) {
        io.err << "tonewell: a playlist name needs more than white space; nothing was created\n";
        return Cli::kFailure;
    }
    dialog.create();
    return saved(store, io) ? Cli::kOk : Cli::kFailure;
}

int playlistRename(LibraryStore& store, const Playlist& playlist, const QString& newName,
                   CliIo& io) {
    RenamePlaylistDialog dialog(store, playlist);
    dialog.setText(newName);
    // done() is false when the dialog refuses the text; then nothing changes and no save is tried.
    if (!dialog.done()) {
        io.err << "tonewell: the new name is empty; the playlist keeps its name\n";
        return Cli::kFailure;
    }
    return saved(store, io) ? Cli::kOk : Cli::kFailure;
}

int playlistDelete(LibraryStore& store, const Playlist& playlist, CliIo& io) {
    // Nothing plays while a command runs, so no queue holds this playlist.
    DeletePlaylistAlert alert(store, playlist, std::nullopt);
    // A refused deletion prints the alert's prompt as the reason and exits 1.
    if (!alert.confirm()) {
        io.err << messageText(alert.prompt()) << '\n';
        return Cli::kFailure;
    }
    return saved(store, io) ? Cli::kOk : Cli::kFailure;
}

int playlistShow(LibraryStore& store, const Playlist& playlist, CliIo& io) {
    // Columns are position, title, artist; an absent title or artist prints an empty field.
    for (const PlaylistEntry& entry : store.songsOfPlaylist(playlist))
        io.out << entry.songOrder << '\t' << entry.songID.value_or(QString()) << '\t'
               << entry.artistName.value_or(QString()) << '\n';
    return Cli::kOk;
}

int playlistAdd(Application& app, const Playlist& playlist, const QStringList& files, CliIo& io) {
    QList<TrackRef> selection;
    // Every file is imported before anything is added. The first failing file ends the command
    // with the playlist unchanged, though files imported before it stay in the music folder.
    for (const QString& file : files) {
        TrackRef track = importIntoMusic(app.directoryManager(), file, io);
        if (!track)
            return Cli::kFailure;
        selection << track;
    }
    AddToPlaylistPicker picker(app.libraryStore(), selection);
    const ScreenMessage shown = picker.addTo(playlist);
    // Each failed import has already returned, so an empty selection means no FILE was given. The
    // picker's message then explains why, and the command exits 1.
    if (selection.isEmpty()) {
        io.err << messageText(shown) << '\n';
        return Cli::kFailure;
    }
    if (!saved(app.libraryStore(), io))
        return Cli::kFailure;
    // The picker's message is printed only after the save succeeded; it also covers the case where
    // some tracks were already in the playlist.
    io.out << messageText(shown) << '\n';
    return Cli::kOk;
}

int playlistRemove(Application& app, const Playlist& playlist, const QString& title, CliIo& io) {
    LibraryStore& store = app.libraryStore();
    // Success is detected by comparing entry counts before and after, so a title with no entry
    // leaves the count unchanged and is reported.
    const qsizetype before = store.songsOfPlaylist(playlist).size();
    // fileTrackTitled never returns null: it returns a found track or a newly built one.
    store.removeTrackFromPlaylist(playlist, *fileTrackTitled(app.directoryManager(), title));
    if (store.songsOfPlaylist(playlist).size() == before) {
        io.err << "No song titled '" << title << "' in playlist '"
               << playlist.playlistName.value_or(QString()) << "'\n";
        return Cli::kFailure;
    }
    return saved(store, io) ? Cli::kOk : Cli::kFailure;
}

int runPlaylist(Application& app, const QStringList& args, CliIo& io) {
    if (args.isEmpty())
        return usageError(io, kPlaylistUsage);
    const QString& action = args.front();
    LibraryStore& store = app.libraryStore();
    if (action == u"list")
        return args.size() == 1 ? playlistList(store, io) : usageError(io, kPlaylistUsage);
    if (action == u"create") {
        if (args.size() != 2)
            return usageError(io, kPlaylistUsage);
        return mayChange(store, io) ? playlistCreate(store, args[1], io) : Cli::kFailure;
    }

    // Arity per action: rename and remove take NAME and one more argument (3 in all), delete and
    // show take NAME alone (2). add takes NAME and any number of files, so only its minimum of 2
    // is checked. For example "delete Mix extra" is refused, while "add Mix" passes through to the
    // picker.
    const bool known = action == u"rename" || action == u"delete" || action == u"show" ||
                       action == u"add" || action == u"remove";
    const bool fixedArity = action != u"add";
    const qsizetype arity = action == u"rename" || action == u"remove" ? 3 : 2;
    if (!known || args.size() < 2 || (fixedArity && args.size() != arity))
        return usageError(io, kPlaylistUsage);
    // The playlist is looked up before the write check, so an unknown NAME is reported even on a
    // read-only library.
    const std::optional<Playlist> playlist = playlistNamed(store, args[1], io);
    if (!playlist)
        return Cli::kFailure;
    // show is the only action in this group that reads without changing.
    if (action != u"show" && !mayChange(store, io))
        return Cli::kFailure;
    if (action == u"rename")
        return playlistRename(store, *playlist, args[2], io);
    if (action == u"delete")
        return playlistDelete(store, *playlist, io);
    if (action == u"show")
        return playlistShow(store, *playlist, io);
    if (action == u"add")
        return playlistAdd(app, *playlist, args.mid(2), io);
    // Every other known action has returned above, so this is remove.
    return playlistRemove(app, *playlist, args[2], io);
}

int runFavourites(Application& app, const QStringList& args, CliIo& io) {
    LibraryStore& store = app.libraryStore();
    // list is accepted only with no further argument.
    if (args.size() == 1 && args[0] == u"list") {
        for (const Favourite& favourite : store.fetchFavourites()) {
            io.out << favourite.songName.value_or(QString());
            if (favourite.artistName)
                io.out << '\t' << *favourite.artistName;
            io.out << '\n';
        }
        return Cli::kOk;
    }
    // The write check runs only for a well-shaped add or remove; every other shape falls through
    // to the usage text.
    if (args.size() == 2 && (args[0] == u"add" || args[0] == u"remove") && !mayChange(store, io))
        return Cli::kFailure;
    if (args.size() == 2 && args[0] == u"add") {
        const TrackRef track = importIntoMusic(app.directoryManager(), args[1], io);
        if (!track)
            return Cli::kFailure;
        // An existing favourite is not an error: the command says so, exits 0 and saves nothing.
        if (store.isFavourite(*track)) {
            io.out << "'" << track->title.value_or(QString()) << "' is already in "
                   << PlaylistScreens::favouritesTileTitle << ".\n";
            return Cli::kOk;
        }
        store.addFavourite(*track);
        if (!saved(store, io))
            return Cli::kFailure;
        io.out << kAddedToFavourites << '\n';
        return Cli::kOk;
    }
    if (args.size() == 2 && args[0] == u"remove") {
        const TrackRef track = fileTrackTitled(app.directoryManager(), args[1]);
        // A title that is no favourite exits 1 without touching the store.
        if (!store.isFavourite(*track)) {
            io.err << "No favourite titled '" << args[1] << "'\n";
            return Cli::kFailure;
        }
        store.removeFavourite(*track);
        if (!saved(store, io))
            return Cli::kFailure;
        io.out << kRemovedFromFavourites << '\n';
        return Cli::kOk;
    }
    return usageError(io, kFavouritesUsage);
}

int runRecent(Application& app, const QStringList& args, CliIo& io) {
    // recent accepts no arguments.
    if (!args.isEmpty())
        return usageError(io, QStringLiteral("Usage: tonewell recent\n"));
    const QList<RecentSong> songs = app.libraryStore().fetchRecentSongs();
    // Stored oldest first.
    for (auto song = songs.rbegin(); song != songs.rend(); ++song) {
        // Entries without a title are skipped rather than printed as empty lines.
        if (song->title)
            io.out << *song->title << '\n';
    }
    return Cli::kOk;
}

int runMostPlayed(Application& app, const QStringList& args, CliIo& io) {
    if (!args.isEmpty())
        return usageError(io, QStringLiteral("Usage: tonewell most-played\n"));
    // Printed in the order fetchMostPlayed returns, one title and count per line.
    for (const PlayCount& played : app.libraryStore().fetchMostPlayed())
        io.out << played.title.value_or(QString()) << '\t' << played.totalCount << '\n';
    return Cli::kOk;
}

} // namespace

// A CliCommand is the subcommand name, a one-line summary, the full help and its runner.
CliCommand playlistCommand() {
    return {
        QStringLiteral("playlist"),
        QStringLiteral("playlist list|create|rename|delete|show|add|remove  manage playlists"),
        kPlaylistUsage +
            QStringLiteral(
                "\n"
                "list    one line per playlist, in list order: the name, a tab, the number of\n"
                "        songs (\"No Songs\", \"1 Song\", \"N Songs\").\n"
                "create  adds a playlist at the end of the list. White space and line ends at\n"
                "        either end of NAME are dropped; a name of only white space is refused.\n"
                "rename  stores NEW-NAME exactly as given; an empty one is refused.\n"
                "delete  removes the playlist; its songs' files stay in the music folder.\n"
                "show    one line per song, in playlist order: its position, a tab, the title,\n"
                "        a tab, the artist (empty when none).\n"
                "add     adds each FILE to the playlist. A FILE whose name is already in the\n"
                "        music folder is that file; any other is copied there first. Prints\n"
                "        \"Added to Playlist.\", or \"This song is already in your playlist.\"\n"
                "        when some were there before (the others are added; exit status 0).\n"
                "        Without FILE, prints why and exits 1.\n"
                "remove  removes the playlist's entries for the music-folder file TITLE.\n\n"
                "Playlists may share a name: NAME then means the first of them in list order.\n"
                "An unknown NAME prints \"No playlist named 'NAME'\" and exits 1.\n"),
        runPlaylist};
}

CliCommand favouritesCommand() {
    return {
        QStringLiteral("favourites"),
        QStringLiteral("favourites list|add|remove  manage favourite songs"),
        kFavouritesUsage +
            QStringLiteral(
                "\n"
                "list    one line per favourite, in list order: the title, then a tab and the\n"
                "        artist when there is one.\n"
                "add     marks FILE as a favourite. A FILE whose name is already in the music\n"
                "        folder is that file; any other is copied there first.\n"
                "remove  unmarks the music-folder file TITLE; exits 1 when it is no favourite.\n"),
        runFavourites};
}

CliCommand recentCommand() {
    return {QStringLiteral("recent"), QStringLiteral("recent  the songs played last"),
            QStringLiteral("Usage: tonewell recent\n\n"
                           "Prints the titles of the last 20 songs started, most recent first,\n"
                           "one per line.\n"),
            runRecent};
}

CliCommand mostPlayedCommand() {
    return {QStringLiteral("most-played"), QStringLiteral("most-played  the songs played most"),
            QStringLiteral("Usage: tonewell most-played\n\n"
                           "Prints each title started four times or more, most started first: the\n"
                           "title, a tab, the number of starts.\n"),
            runMostPlayed};
}

} // namespace tonewell
