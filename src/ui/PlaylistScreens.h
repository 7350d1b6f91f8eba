#pragma once

#include "store/StoreRecords.h"
#include "ui/LibrarySongLookup.h"
#include "ui/RowListModel.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace tonewell {

class CreatePlaylistDialog;
class DeletePlaylistAlert;
class DirectoryManager;
class LibraryStore;
class PlayerBridge;
class RenamePlaylistDialog;

/// What a screen puts in front of the user: an alert (title, message, buttons) or a short
/// indicator that goes away by itself. The CLI prints the same texts.
struct ScreenMessage {
    Q_GADGET
    QML_VALUE_TYPE(screenMessage)
    Q_PROPERTY(Kind kind MEMBER kind)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString message MEMBER message)
    Q_PROPERTY(QStringList buttons MEMBER buttons)

public:
    enum class Kind { alert, indicator };
    Q_ENUM(Kind)

    Kind kind = Kind::alert;
    QString title;
    QString message;     ///< may be empty
    QStringList buttons; ///< an alert's buttons, the confirming one first; none for an indicator

    bool operator==(const ScreenMessage&) const = default;
};

/// Texts shared by the playlist screens.
namespace PlaylistScreens {

inline const QString okButton = QStringLiteral("OK");
inline const QString cancelButton = QStringLiteral("Cancel");
/// Title of the favourites tile beside the playlist tiles.
inline const QString favouritesTileTitle = QStringLiteral("Favorites");

/// The line under a playlist tile: "No Songs", "1 Song", "N Songs".
QString songCountText(qsizetype count);

} // namespace PlaylistScreens

/// One playlist tile.
struct PlaylistRow {
    qint64 key = 0; ///< the playlist's id
    Playlist playlist;
    qsizetype songCount = 0;
    bool operator==(const PlaylistRow&) const = default;
};

/// The playlists screen's list, in list order (also the list the add-to-playlist picker shows).
/// Follows the store's changes, from this process or another; `refresh` reads it again.
/// Main thread; the store must outlive it.
class PlaylistsModel : public RowListModel<PlaylistRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screens that list playlists")
    Q_MOC_INCLUDE("ui/CreatePlaylistDialog.h")
    Q_MOC_INCLUDE("ui/DeletePlaylistAlert.h")
    Q_MOC_INCLUDE("ui/RenamePlaylistDialog.h")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(QString favouritesTileTitle READ favouritesTileTitle CONSTANT)

public:
    enum Role {
        NameRole = Qt::UserRole + 1, ///< the name; empty for a playlist without one
        SongCountTextRole,           ///< "No Songs", "1 Song", "N Songs"
        SongCountRole,
        PlaylistIdRole,
    };
    Q_ENUM(Role)

    explicit PlaylistsModel(LibraryStore& store, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    static QString favouritesTileTitle() { return PlaylistScreens::favouritesTileTitle; }

    /// The playlist at `row`; none out of range.
    std::optional<Playlist> playlistAt(int row) const;

    /// Reads the playlists and their song counts again.
    Q_INVOKABLE void refresh();

    /// The name of the playlist the current queue was started from; none when it was not.
    /// Delete alerts made from now on refuse that playlist.
    void setPlayingPlaylistName(std::optional<QString> name) {
        m_playingName = [name = std::move(name)] { return name; };
    }
    /// The same, asked of `source` each time a delete alert is made (the queue's own record).
    void followPlayingPlaylistName(std::function<std::optional<QString>()> source) {
        m_playingName = std::move(source);
    }

    // The screen's dialogs. The caller owns what they return (in QML, the engine); null for a
    // row that is not there.
    Q_INVOKABLE tonewell::CreatePlaylistDialog* newCreateDialog();
    Q_INVOKABLE tonewell::RenamePlaylistDialog* newRenameDialog(int row);
    Q_INVOKABLE tonewell::DeletePlaylistAlert* newDeleteAlert(int row);

Q_SIGNALS:
    void countChanged();

private:
    LibraryStore& m_store;
    std::function<std::optional<QString>()> m_playingName;
};

/// One song of a playlist.
struct PlaylistEntryRow {
    qint64 key = 0; ///< the entry's id
    PlaylistEntry entry;
    bool favourite = false;
    bool available = true; ///< a file of "Music" or a library song has its title
    bool operator==(const PlaylistEntryRow&) const = default;
};

/// A playlist's songs, in playlist order, with the favourite state of each. Follows the store's
/// changes; a playlist deleted meanwhile shows no songs and `exists` turns false.
///
/// An entry keeps only a title and an artist: it is the file of that name in "Music" when there
/// is one, else the library song of that title (and artist, when stored), else a file that has
/// gone, which the player shows without playing. With the player given, a tap hands the
/// playlist over as the queue's list under the playlist's name. Main thread; the store, the
/// folders and the player must outlive it.
class PlaylistEntriesModel : public RowListModel<PlaylistEntryRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made for one playlist")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(QString playlistName READ playlistName NOTIFY playlistChanged)
    Q_PROPERTY(bool exists READ exists NOTIFY playlistChanged)

public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        ArtistRole, ///< empty when the entry has none
        FavouriteRole,
        SongOrderRole,
        AvailableRole, ///< false when neither a file nor a library song has the title
    };
    Q_ENUM(Role)

    /// Lists the entries only: without the folders every entry counts as available.
    PlaylistEntriesModel(LibraryStore& store, Playlist playlist, QObject* parent = nullptr);
    PlaylistEntriesModel(LibraryStore& store, Playlist playlist, DirectoryManager* directories,
                         LibrarySongLookup library, PlayerBridge* player,
                         QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const Playlist& playlist() const { return m_playlist; }
    QString playlistName() const { return m_playlist.playlistName.value_or(QString()); }
    bool exists() const { return m_exists; }

    /// Reads the playlist's name, songs and their favourite states again.
    Q_INVOKABLE void refresh();

    /// The entries as tracks, in list order: new objects on each call.
    QList<TrackRef> tracks() const;
    /// A tap on a row: the playlist becomes the queue's list, started from this playlist, and
    /// the tapped song plays. Nothing without the player or for a row that is not there.
    Q_INVOKABLE void playAt(int row);
    /// The play-all button: the first song; nothing for an empty playlist.
    Q_INVOKABLE void playAll() { playAt(0); }
    /// Takes the song at `row` out of the playlist (the entries of its title and artist, and
    /// the playlist's copy of its file once no other playlist holds it). When the queue was
    /// started from this playlist and that song plays, the player closes.
    Q_INVOKABLE void removeAt(int row);

Q_SIGNALS:
    void countChanged();
    void playlistChanged();

private:
    /// The entry as a track; `isFile` says whether "Music" has a file of its title.
    TrackRef trackFor(const PlaylistEntry& entry, bool isFile) const;

    LibraryStore& m_store;
    Playlist m_playlist;
    DirectoryManager* m_directories = nullptr;
    LibrarySongLookup m_library;
    PlayerBridge* m_player = nullptr;
    bool m_exists = true;
};

} // namespace tonewell
