#pragma once

#include "store/StoreRecords.h"
#include "ui/RowListModel.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace tonewell {

class CreatePlaylistDialog;
class DeletePlaylistAlert;
class LibraryStore;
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
    void setPlayingPlaylistName(std::optional<QString> name) { m_playingName = std::move(name); }

    // The screen's dialogs. The caller owns what they return (in QML, the engine); null for a
    // row that is not there.
    Q_INVOKABLE tonewell::CreatePlaylistDialog* newCreateDialog();
    Q_INVOKABLE tonewell::RenamePlaylistDialog* newRenameDialog(int row);
    Q_INVOKABLE tonewell::DeletePlaylistAlert* newDeleteAlert(int row);

Q_SIGNALS:
    void countChanged();

private:
    LibraryStore& m_store;
    std::optional<QString> m_playingName;
};

/// One song of a playlist.
struct PlaylistEntryRow {
    qint64 key = 0; ///< the entry's id
    PlaylistEntry entry;
    bool favourite = false;
    bool operator==(const PlaylistEntryRow&) const = default;
};

/// A playlist's songs, in playlist order, with the favourite state of each. Follows the store's
/// changes; a playlist deleted meanwhile shows no songs and `exists` turns false. Main thread;
/// the store must outlive it.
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
    };
    Q_ENUM(Role)

    PlaylistEntriesModel(LibraryStore& store, Playlist playlist, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const Playlist& playlist() const { return m_playlist; }
    QString playlistName() const { return m_playlist.playlistName.value_or(QString()); }
    bool exists() const { return m_exists; }

    /// Reads the playlist's name, songs and their favourite states again.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void countChanged();
    void playlistChanged();

private:
    LibraryStore& m_store;
    Playlist m_playlist;
    bool m_exists = true;
};

} // namespace tonewell
