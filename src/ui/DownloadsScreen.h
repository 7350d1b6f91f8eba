#pragma once

#include "ui/PlaylistScreens.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace tonewell {

class AddToPlaylistPicker;
class DeleteDownloadAlert;
class DirectoryManager;
class DownloadManager;
class LibraryStore;
class MusicFolderModel;
class PlayerBridge;

/// The Downloads tab: the music folder's files and the downloads on their way (`rows`), the
/// tab's badge, edit mode, a row's more-options sheet, and the import menu. Main thread; what
/// it is given must outlive it. Without a player (a command that plays nothing) a tap plays
/// nothing and nothing counts as playing.
class DownloadsScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application owns the Downloads screen")
    Q_MOC_INCLUDE("ui/MusicFolderModel.h")
    Q_MOC_INCLUDE("ui/AddToPlaylistPicker.h")
    Q_MOC_INCLUDE("ui/DeleteDownloadAlert.h")
    Q_PROPERTY(tonewell::MusicFolderModel* rows READ rows CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    /// The tab's badge: the number of downloads on their way, empty when there are none.
    Q_PROPERTY(QString badge READ badge NOTIFY badgeChanged)
    Q_PROPERTY(bool emptyViewVisible READ emptyViewVisible NOTIFY contentChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY editingChanged)
    Q_PROPERTY(QString editButtonText READ editButtonText NOTIFY editingChanged)
    Q_PROPERTY(bool editEnabled READ editEnabled NOTIFY editingChanged)
    Q_PROPERTY(QString selectAllText READ selectAllText NOTIFY selectionChanged)
    Q_PROPERTY(bool deleteSelectedEnabled READ deleteSelectedEnabled NOTIFY selectionChanged)
    Q_PROPERTY(QList<int> selectedRows READ selectedRows NOTIFY selectionChanged)
    Q_PROPERTY(QStringList moreOptions READ moreOptions CONSTANT)
    Q_PROPERTY(QStringList importMenu READ importMenu CONSTANT)
    /// The destination handed to the Dropbox browser and to Wi-Fi Sync.
    Q_PROPERTY(QString filePath READ filePath CONSTANT)
    /// The file picker's name filters: audio first, then every file.
    Q_PROPERTY(QStringList fileDialogFilters READ fileDialogFilters CONSTANT)
    Q_PROPERTY(QUrl fileDialogFolder READ fileDialogFolder CONSTANT)

public:
    /// `networkUp` is the application's reachability flag, asked when a menu entry needs the
    /// network. `player` may be null.
    DownloadsScreen(DownloadManager& downloads, DirectoryManager& directories, LibraryStore& store,
                    PlayerBridge* player, std::function<bool()> networkUp,
                    QObject* parent = nullptr);
    ~DownloadsScreen() override;

    static inline const QString screenTitle = QStringLiteral("Downloads");
    static inline const QString emptyViewText =
        QStringLiteral("No files yet. Import some, or drop them here.");
    static inline const QString editText = QStringLiteral("Edit");
    static inline const QString doneText = QStringLiteral("Done");
    static inline const QString selectAllButton = QStringLiteral("Select All");
    static inline const QString deselectAllButton = QStringLiteral("Deselect All");
    static inline const QString deleteFromDownloads = QStringLiteral("Delete from Downloads");
    static inline const QString addToPlaylistEntry = QStringLiteral("Add to Playlist");
    static inline const QString dropboxEntry = QStringLiteral("Dropbox");
    static inline const QString filesEntry = QStringLiteral("Files");
    static inline const QString wifiSyncEntry = QStringLiteral("Wi-Fi Sync");
    static inline const QString networkIssuesTitle = QStringLiteral("Network Issues");
    static inline const QString networkIssuesMessage =
        QStringLiteral("Please check your internet connection and try again.");
    enum ImportEntry { dropbox = 0, files = 1, wifiSync = 2 };
    Q_ENUM(ImportEntry)

    /// A command starts its player only when something is to play.
    void setPlayer(PlayerBridge* player) { m_player = player; }

    MusicFolderModel* rows() const { return m_rows; }
    QString title() const { return screenTitle; }
    QString emptyText() const { return emptyViewText; }
    QString badge() const { return m_badge; }
    int pendingCount() const;
    bool emptyViewVisible() const;
    bool editing() const { return m_editing; }
    QString editButtonText() const { return m_editing ? doneText : editText; }
    /// "Done" always; "Edit" only when there are files.
    bool editEnabled() const;
    QString selectAllText() const;
    bool deleteSelectedEnabled() const { return !m_selectedRows.isEmpty(); }
    QList<int> selectedRows() const { return m_selectedRows; }
    QStringList moreOptions() const { return {deleteFromDownloads, addToPlaylistEntry}; }
    QStringList importMenu() const { return {dropboxEntry, filesEntry, wifiSyncEntry}; }
    QString filePath() const;
    /// Each audio extension is matched in any case (song.MP3), since pickers match filters as
    /// written.
    static QStringList fileDialogFilters();
    /// Where the picker opens: the user's music folder, else their home.
    static QUrl fileDialogFolder();
    /// The row of the file or download named `name`; -1 when there is none.
    int rowOf(const QString& name) const;
    /// The names found in "Music" at the last refresh.
    QStringList directoryData() const;

    /// Lists the folder again; runs when the screen shows, after an import and a delete, and on
    /// "DISMISS".
    Q_INVOKABLE void loadDirectoryFiles();
    /// A tap on a row outside edit mode: the files that are there become the player's list and
    /// the tapped one plays. Nothing for a download on its way. False when nothing played.
    Q_INVOKABLE bool play(int row);
    /// The row's cancel button: its download stops or leaves the queue.
    Q_INVOKABLE void cancel(int row);
    /// The row's more button: the sheet's entries (`moreOptions`) act on this row.
    Q_INVOKABLE void openMoreOptions(int row);
    int editedIndexPathItem() const { return m_edited; }
    /// "Add to Playlist" for the row of the sheet (the caller owns it); null when the row is
    /// not a file of "Music".
    Q_INVOKABLE tonewell::AddToPlaylistPicker* addToPlaylist();
    /// "Delete from Downloads" for the row of the sheet: the confirmation (the caller owns it;
    /// its `prompt`, then `confirm`). Null when the row is not a file or there is no player.
    Q_INVOKABLE tonewell::DeleteDownloadAlert* deleteAction();
    /// The edit bar's Delete: one confirmation for the ticked files, as `deleteAction` has it
    /// (downloads on their way are left to their cancel buttons). Null when no file is ticked or
    /// there is no player.
    Q_INVOKABLE tonewell::DeleteDownloadAlert* deleteSelected();

    Q_INVOKABLE void toggleEditing();
    Q_INVOKABLE void setRowSelected(int row, bool selected);
    Q_INVOKABLE void toggleSelectAll();

    /// An entry of the import menu. Returns the "Network Issues" alert when the entry needs the
    /// network and it is down; otherwise an empty message, and the entry's request is sent.
    Q_INVOKABLE tonewell::ScreenMessage chooseImport(int entry);
    /// The file picker's choice: each file is copied into "Music". Returns a message for each
    /// one that was refused (a name already there, not audio, unreadable).
    Q_INVOKABLE QStringList importFiles(const QStringList& paths);

Q_SIGNALS:
    void badgeChanged();
    void contentChanged();
    void editingChanged();
    void selectionChanged();
    void dropboxRequested();
    void filePickerRequested();
    void wifiSyncRequested(const QString& filePath);

private:
    void setupBadge();

    DownloadManager& m_downloads;
    DirectoryManager& m_directories;
    LibraryStore& m_store;
    PlayerBridge* m_player;
    std::function<bool()> m_networkUp;
    MusicFolderModel* m_rows;
    QString m_badge;
    bool m_editing = false;
    QList<int> m_selectedRows;
    int m_edited = -1;
};

} // namespace tonewell
