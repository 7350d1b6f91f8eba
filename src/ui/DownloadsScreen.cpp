/*
 * Runs the Downloads list: its rows, the pending badge, playback from a row, edit mode with a row
 * selection, and the import and delete entries. Rows come from a `MusicFolderModel` over the
 * download manager. Each content change clears the selection, updates the badge and refreshes
 * editing. Actions on one row go through `openMoreOptions`, which records the row that
 * `addToPlaylist` and `deleteAction` later use. The delete alerts reload the folder once they
 * report `deleted`.
 */
#include "ui/DownloadsScreen.h"

#include "import/DownloadManager.h"
#include "import/ImportLog.h"
#include "playback/PlayerBridge.h"
#include "store/DirectoryManager.h"
#include "store/LibraryStore.h"
#include "ui/AddToPlaylistPicker.h"
#include "ui/DeleteDownloadAlert.h"
#include "ui/MusicFolderModel.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

namespace tonewell {

DownloadsScreen::DownloadsScreen(DownloadManager& downloads, DirectoryManager& directories,
                                 LibraryStore& store, PlayerBridge* player,
                                 std::function<bool()> networkUp, QObject* parent)
    : QObject(parent)
    , m_downloads(downloads)
    , m_directories(directories)
    , m_store(store)
    , m_player(player)
    , m_networkUp(std::move(networkUp))
    , m_rows(new MusicFolderModel(downloads, this)) {
    // Any change of content clears the selection, moves the badge and tells views that editing may
    // have changed.
    connect(&downloads, &DownloadManager::contentChanged, this, [this] {
        // Row numbers move with the content: an edit selection would point elsewhere.
        if (!m_selectedRows.isEmpty()) {
            m_selectedRows.clear();
            Q_EMIT selectionChanged();
        }
        setupBadge();
        Q_EMIT contentChanged();
        Q_EMIT editingChanged();
    });
    // Sets the badge once at start, before any change arrives.
    setupBadge();
}

DownloadsScreen::~DownloadsScreen() = default;

int DownloadsScreen::pendingCount() const {
    return m_downloads.pendingCount();
}

bool DownloadsScreen::emptyViewVisible() const {
    return m_downloads.directoryContent().isEmpty();
}

bool DownloadsScreen::editEnabled() const {
    // While editing, Edit stays enabled even when the list has emptied, so the user can leave edit
    // mode.
    return m_editing || !m_downloads.directoryData().isEmpty();
}

QString DownloadsScreen::selectAllText() const {
    // The label counts selected rows against the folder's files; with 3 files and 3 rows selected
    // it reads "Deselect All".
    return m_selectedRows.size() == m_downloads.directoryData().size() ? deselectAllButton
                                                                       : selectAllButton;
}

QString DownloadsScreen::filePath() const {
    return m_downloads.localPath();
}

QUrl DownloadsScreen::fileDialogFolder() {
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // Falls back to the home folder when there is no music folder, or it is not a directory.
    if (!music.isEmpty() && QFileInfo(music).isDir())
        return QUrl::fromLocalFile(music);
    return QUrl::fromLocalFile(QDir::homePath());
}

QStringList DownloadsScreen::fileDialogFilters() {
    static const char* const extensions[] = {"mp3", "m4a", "aac", "flac", "wav",  "aiff",
                                             "aif", "ac3", "au",  "ogg",  "opus", "wma"};
    QStringList globs;
    for (const char* extension : extensions) {
        QString glob = QStringLiteral("*.");
        // Letters become case-insensitive sets and other characters stay as they are: "mp3" gives
        // "*.[mM][pP]3".
        for (const QChar c : QString::fromLatin1(extension)) {
            if (!c.isLetter()) {
                glob += c;
                continue;
            }
            glob += u'[';
            glob += c.toLower();
            glob += c.toUpper();
            glob += u']';
        }
        globs << glob;
    }
    return {QStringLiteral("Audio files (%1)").arg(globs.join(u' ')),
            QStringLiteral("All files (*)")};
}

QStringList DownloadsScreen::directoryData() const {
    return m_downloads.directoryData();
}

int DownloadsScreen::rowOf(const QString& name) const {
    // Linear scan that returns the first row with that name, or -1 when no row has it.
    for (int row = 0; row < m_rows->rowCount(); ++row)
        if (m_rows->nameAt(row) == name)
            return row;
    return -1;
}

void DownloadsScreen::loadDirectoryFiles() {
    m_downloads.loadDirectoryFiles();
    // A file rewritten in place keeps its name: its size and duration are read again.
    m_rows->refresh();
    setupBadge();
    Q_EMIT contentChanged();
}

void DownloadsScreen::setupBadge() {
    const int pending = pendingCount();
    // No pending downloads give an empty badge; the signal fires only when the text changes.
    const QString badge = pending >= 1 ? QString::number(pending) : QString();
    if (badge == m_badge)
        return;
    m_badge = badge;
    Q_EMIT badgeChanged();
}

bool DownloadsScreen::play(int row) {
    // Edit mode, a missing player or a pending row all refuse playback.
    if (m_editing || !m_player || m_rows->isPendingAt(row))
        return false;
    const QString name = m_rows->nameAt(row);
    // Downloads on their way have no file: the player never gets them.
    const QList<TrackRef> tracks = m_downloads.playableTracks();
    // The tapped row is matched by title; a name absent from the playable tracks plays nothing.
    const auto tapped = std::find_if(tracks.begin(), tracks.end(),
                                     [&](const TrackRef& track) { return track->title == name; });
    if (tapped == tracks.end())
        return false;
    // The source status is set first, then the whole playable list becomes the queue, and only
    // then does the tapped track start.
    m_player->setPlayerSourceStatus(PlayerSourceStatus::file);
    m_player->setGlobalTracksArray(tracks);
    m_player->playDownloadedAudio(*tapped);
    return true;
}

void DownloadsScreen::cancel(int row) {
    // Only pending rows can be cancelled; other rows are ignored.
    if (m_rows->isPendingAt(row))
        m_downloads.cancelDownload(m_rows->nameAt(row));
}

void DownloadsScreen::openMoreOptions(int row) {
    // Later menu actions act on this row until a deletion resets it to -1.
    m_edited = row;
}

AddToPlaylistPicker* DownloadsScreen::addToPlaylist() {
    if (m_rows->isPendingAt(m_edited))
        return nullptr;
    const TrackRef track = m_directories.trackForFileName(m_rows->nameAt(m_edited));
    if (!track)
        return nullptr;
    // The picker gets no parent, so the caller owns it.
    return new AddToPlaylistPicker(m_store, {track});
}

DeleteDownloadAlert* DownloadsScreen::deleteAction() {
    const QString name = m_rows->nameAt(m_edited);
    // No alert without a player, for a row with no name, or for a pending row.
    if (!m_player || name.isEmpty() || m_rows->isPendingAt(m_edited))
        return nullptr;
    auto* alert = new DeleteDownloadAlert(m_directories, m_store, *m_player, name);
    // After deleting, the recorded row is cleared and the folder is read again, since row numbers
    // have shifted.
    connect(alert, &DeleteDownloadAlert::deleted, this, [this] {
        m_edited = -1;
        loadDirectoryFiles();
    });
    return alert;
}

DeleteDownloadAlert* DownloadsScreen::deleteSelected() {
    QList<int> rows = m_selectedRows;
    // Sorted so the names follow list order, whatever order the rows were selected in.
    std::sort(rows.begin(), rows.end());
    QStringList names;
    // Pending rows and rows without a name are dropped from the deletion.
    for (const int row : rows)
        if (!m_rows->isPendingAt(row) && !m_rows->nameAt(row).isEmpty())
            names << m_rows->nameAt(row);
    if (!m_player || names.isEmpty())
        return nullptr;
    auto* alert = new DeleteDownloadAlert(m_directories, m_store, *m_player, names);
    connect(alert, &DeleteDownloadAlert::deleted, this, [this] {
        m_selectedRows.clear();
        Q_EMIT selectionChanged();
        loadDirectoryFiles();
    });
    return alert;
}

void DownloadsScreen::toggleEditing() {
    m_editing = !m_editing;
    if (!m_editing && !m_selectedRows.isEmpty()) {
        m_selectedRows.clear();
        Q_EMIT selectionChanged();
    }
    Q_EMIT editingChanged();
}

void DownloadsScreen::setRowSelected(int row, bool selected) {
    // Rows outside the model, and requests matching the current state, change nothing and send no
    // signal.
    if (row < 0 || row >= m_rows->rowCount() || selected == m_selectedRows.contains(row))
        return;
    if (selected)
        m_selectedRows << row;
    else
        m_selectedRows.removeAll(row);
    Q_EMIT selectionChanged();
}

void DownloadsScreen::toggleSelectAll() {
    // The same count test as `selectAllText`: when every file is selected, all are deselected;
    // otherwise every model row is selected.
    if (m_selectedRows.size() == m_downloads.directoryData().size()) {
        m_selectedRows.clear();
    } else {
        m_selectedRows.clear();
        for (int row = 0; row < m_rows->rowCount(); ++row)
            m_selectedRows << row;
    }
    Q_EMIT selectionChanged();
}

ScreenMessage DownloadsScreen::chooseImport(int entry) {
    // Dropbox and Wi-Fi sync need the network. Without a `networkUp` check the network counts as
    // down, and "Files" never needs it.
    const bool needsNetwork = entry == dropbox || entry == wifiSync;
    if (needsNetwork && !(m_networkUp && m_networkUp()))
        return {ScreenMessage::Kind::alert,
                networkIssuesTitle,
                networkIssuesMessage,
                {PlaylistScreens::okButton}};
    switch (entry) {
    case dropbox:
        Q_EMIT dropboxRequested();
        break;
    case files:
        Q_EMIT filePickerRequested();
        break;
    case wifiSync:
        Q_EMIT wifiSyncRequested(filePath());
        break;
    // An unknown entry does nothing and returns an empty message.
    default:
        break;
    }
    return {};
}

QStringList DownloadsScreen::importFiles(const QStringList& paths) {
    QStringList refused;
    for (const QString& path : paths) {
        QString error;
        // Only a file copied into "Music" is added, under the last part of its path; each
        // failure's error is returned.
        if (m_directories.copyIntoMusic(path, &error))
            m_downloads.addLocalFile(path.section(u'/', -1));
        else
            refused << error;
    }
    // An empty list means the file dialog was cancelled.
    if (paths.isEmpty())
        qCDebug(lcImport) << "Cancelled";
    // The folder is read again even when nothing was copied.
    loadDirectoryFiles();
    return refused;
}

} // namespace tonewell
