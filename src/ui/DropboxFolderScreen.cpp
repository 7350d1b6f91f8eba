/*
 * Lists one Dropbox folder through the client and shows it as a list model: sub-folders first,
 * then audio files, with ticks kept as indexes into the file list. The constructor starts the
 * listing. When the answer arrives, the callback either replaces both lists and clears the ticks,
 * or sets the "Network Issues" alert. Download hands the ticked files to the download queue and
 * emits `dismissed`. DropboxPage holds at most one DropboxSignIn at a time and clears it when it
 * reports an outcome. It also makes the root browser, and `openFolder` makes each deeper one with
 * the same client and queue.
 */
#include "ui/DropboxFolderScreen.h"

#include "import/DownloadManager.h"
#include "import/DropboxSignIn.h"

#include <algorithm>

namespace tonewell {

DropboxFolderScreen::DropboxFolderScreen(DropboxClient& client, DownloadManager& downloads,
                                         QString path, QString folderName, QObject* parent)
    : QAbstractListModel(parent)
    , m_client(client)
    , m_downloads(downloads)
    , m_path(std::move(path))
    , m_folderName(std::move(folderName)) {
    // `m_loading` starts true, so the view shows loading rather than the empty view until the
    // listing answers.
    load();
}

void DropboxFolderScreen::load() {
    m_loading = true;
    m_client.listFolder(m_path, this, [this](DropboxClient::ListResult result) {
        m_loading = false;
        // On failure the rows stay as they were, which is empty since only the constructor lists.
        // With loading over, `emptyViewVisible` turns true alongside the alert.
        if (std::holds_alternative<DropboxClient::Failure>(result)) {
            // The listing stops and says so (a revoked sign-in is signed out by the client).
            m_alertTitle = networkIssuesTitle;
            m_alertMessage = networkIssuesMessage;
            Q_EMIT stateChanged();
            return;
        }
        // The model is reset as a whole because both lists are replaced. Ticks are cleared because
        // they index the old file list.
        beginResetModel();
        m_folders.clear();
        m_files.clear();
        m_ticked.clear();
        // Entries that are neither folders nor audio get no row. For example, [folder "Mix",
        // "a.mp3", "notes.txt"] gives row 0 "Mix" and row 1 "a.mp3".
        for (const DropboxEntry& entry : std::get<QList<DropboxEntry>>(result)) {
            if (entry.isFolder)
                m_folders.append(entry);
            else if (DropboxClient::isAudioName(entry.name))
                m_files.append(entry);
        }
        endResetModel();
        Q_EMIT stateChanged();
        Q_EMIT selectionChanged();
    });
}

int DropboxFolderScreen::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_folders.size() + m_files.size());
}

QVariant DropboxFolderScreen::data(const QModelIndex& index, int role) const {
    const int row = index.row();
    if (!index.isValid() || row < 0 || row >= rowCount())
        return {};
    // Rows below the folder count are folders, and the rest index the files. For example, with 2
    // folders, row 3 is `m_files[1]`.
    const bool folder = row < m_folders.size();
    const DropboxEntry& entry =
        folder ? m_folders[row] : m_files[row - static_cast<int>(m_folders.size())];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return entry.name;
    case SectionRole:
        return folder ? FolderSection : AudioSection;
    case TickedRole:
        // Ticks are stored by file index, so the row is shifted back by the folder count; folder
        // rows are never ticked.
        return !folder && m_ticked.contains(row - static_cast<int>(m_folders.size()));
    case PathRole:
        return entry.pathDisplay;
    case IconRole:
        return folder ? QStringLiteral("folder-icon") : QStringLiteral("audio-icon");
    default:
        return {};
    }
}

QHash<int, QByteArray> DropboxFolderScreen::roleNames() const {
    return {{NameRole, "name"},
            {SectionRole, "section"},
            {TickedRole, "ticked"},
            {PathRole, "pathDisplay"},
            {IconRole, "iconName"}};
}

QString DropboxFolderScreen::selectAllText() const {
    // "Deselect All" shows only when every file is ticked; with no files the label stays "Select
    // All".
    return !m_files.isEmpty() && m_ticked.size() == m_files.size() ? deselectAllLabel
                                                                   : selectAllLabel;
}

QList<DropboxEntry> DropboxFolderScreen::selectedArray() const {
    // A QSet has no order, so the indexes are sorted to return the files as listed: ticks {2, 0}
    // give `m_files[0]` then `m_files[2]`.
    QList<int> ticked(m_ticked.begin(), m_ticked.end());
    std::sort(ticked.begin(), ticked.end());
    QList<DropboxEntry> selected;
    for (const int file : ticked)
        selected.append(m_files[file]);
    return selected;
}

void DropboxFolderScreen::toggle(int row) {
    // A folder row gives a negative file index and is ignored.
    const int file = row - static_cast<int>(m_folders.size());
    if (file < 0 || file >= m_files.size())
        return;
    // `remove` returns true when the index was ticked, so a second call on the same row unticks
    // it.
    if (!m_ticked.remove(file))
        m_ticked.insert(file);
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed, {TickedRole});
    Q_EMIT selectionChanged();
}

void DropboxFolderScreen::selectAll() {
    if (m_files.isEmpty())
        return;
    if (m_ticked.size() == m_files.size()) {
        m_ticked.clear();
    } else {
        for (int file = 0; file < m_files.size(); ++file)
            m_ticked.insert(file);
    }
    // Folder rows are included in the range; the guard avoids building an invalid index(-1) when
    // there are no rows.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {TickedRole});
    Q_EMIT selectionChanged();
}

QStringList DropboxFolderScreen::download() {
    QList<RemoteFile> selection;
    for (const DropboxEntry& entry : selectedArray())
        selection.append(entry.remoteFile());
    const QStringList queued = m_downloads.enqueue(selection);
    // Ticks are cleared and `dismissed` is emitted on every call, even when nothing was ticked or
    // the queue took nothing.
    m_ticked.clear();
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {TickedRole});
    Q_EMIT selectionChanged();
    Q_EMIT dismissed();
    return queued;
}

// A parentless object returned to QML belongs to the QML engine, which deletes it with its page.
DropboxFolderScreen* DropboxFolderScreen::openFolder(int row) {
    // Only folder rows open a browser; file rows and out-of-range rows give null.
    if (row < 0 || row >= m_folders.size())
        return nullptr;
    // The child uses the folder's `pathDisplay` as its path. Its constructor lists that folder at
    // once.
    auto* screen = new DropboxFolderScreen(m_client, m_downloads, m_folders[row].pathDisplay,
                                           m_folders[row].name);
    return screen;
}

void DropboxFolderScreen::dismissAlert() {
    // Clearing the alert does not list the folder again.
    m_alertTitle.clear();
    m_alertMessage.clear();
    Q_EMIT stateChanged();
}

DropboxPage::DropboxPage(DropboxClient& client, DownloadManager& downloads,
                         std::function<void()> signedInNotice, QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_downloads(downloads)
    , m_signedInNotice(std::move(signedInNotice)) {
    // A sign-out by the server re-emits `signedInChanged`, so `signedIn` is asked again.
    connect(&m_client, &DropboxClient::signedOutByServer, this, &DropboxPage::signedInChanged);
}

DropboxPage::~DropboxPage() = default;

bool DropboxPage::signedIn() {
    return m_client.isSignedIn();
}

QString DropboxPage::authorizeUrl() const {
    return m_signIn ? m_signIn->authorizeUrl().toString(QUrl::FullyEncoded) : QString();
}

bool DropboxPage::startSignIn() {
    // Any earlier sign-in is dropped first, so at most one runs.
    cancelSignIn();
    m_signIn = new DropboxSignIn(m_client, this);
    QString error;
    // When it cannot start, the object is deleted at once and the error becomes the message.
    // `m_signIn` is null again, so `waiting` stays false.
    if (!m_signIn->start(&error)) {
        delete m_signIn;
        m_signIn = nullptr;
        m_message = error;
        Q_EMIT messageChanged();
        return false;
    }
    connect(m_signIn, &DropboxSignIn::finished, this,
            [this](DropboxSignIn::Outcome outcome, const QString& why) {
                // `deleteLater` is used because this runs inside the sign-in's own signal.
                m_signIn->deleteLater();
                m_signIn = nullptr;
                m_message = outcome == DropboxSignIn::Outcome::Success ? QString() : why;
                Q_EMIT messageChanged();
                Q_EMIT waitingChanged();
                if (outcome == DropboxSignIn::Outcome::Success) {
                    Q_EMIT signedInChanged();
                    if (m_signedInNotice)
                        m_signedInNotice();
                }
            });
    // Here `m_signIn` is set, so `waiting` is true and `authorizeUrl` has an address; any earlier
    // error is cleared.
    m_message.clear();
    Q_EMIT messageChanged();
    Q_EMIT waitingChanged();
    return true;
}

void DropboxPage::cancelSignIn() {
    if (!m_signIn)
        return;
    DropboxSignIn* signIn = m_signIn;
    // The member is cleared and the page disconnected before `abort`, so the finished handler
    // never runs for a cancelled sign-in.
    m_signIn = nullptr;
    signIn->disconnect(this);
    signIn->abort();
    signIn->deleteLater();
    Q_EMIT waitingChanged();
}

void DropboxPage::logout() {
    // `signedInChanged` is emitted only when the client reports the logout done.
    m_client.logout(this, [this] { Q_EMIT signedInChanged(); });
}

DropboxFolderScreen* DropboxPage::openRoot() {
    // An empty path makes the root browser, titled "Dropbox".
    auto* screen = new DropboxFolderScreen(m_client, m_downloads);
    return screen;
}

} // namespace tonewell
