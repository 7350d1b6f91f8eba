#pragma once

#include "import/DropboxClient.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tonewell {

class DownloadManager;
class DropboxSignIn;

/// A Dropbox folder's browser: its sub-folders (section 0) and audio files (section 1) as
/// rows, the ticked files, Select All and Download, which hands the ticked files to the
/// download queue. The root browser (`isRoot`) is titled "Dropbox" and offers Logout; a
/// sub-folder's is titled with the folder's name. The folder is listed once, when the screen
/// is made. Main thread; the client and the queue must outlive it.
class DropboxFolderScreen : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Dropbox sign-in page")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString path READ path CONSTANT)
    Q_PROPERTY(bool isRoot READ isRoot CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool emptyViewVisible READ emptyViewVisible NOTIFY stateChanged)
    Q_PROPERTY(bool selectAllEnabled READ selectAllEnabled NOTIFY stateChanged)
    Q_PROPERTY(QString selectAllText READ selectAllText NOTIFY selectionChanged)
    Q_PROPERTY(bool downloadEnabled READ downloadEnabled NOTIFY selectionChanged)
    /// Set when the listing failed: the "Network Issues" alert is to be shown.
    Q_PROPERTY(QString alertTitle READ alertTitle NOTIFY stateChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY stateChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, SectionRole, TickedRole, PathRole, IconRole };
    enum Section { FolderSection = 0, AudioSection = 1 };

    static inline const QString rootTitle = QStringLiteral("Dropbox");
    static inline const QString selectAllLabel = QStringLiteral("Select All");
    static inline const QString deselectAllLabel = QStringLiteral("Deselect All");
    static inline const QString networkIssuesTitle = QStringLiteral("Network Issues");
    static inline const QString networkIssuesMessage =
        QStringLiteral("Please check your internet connection and try again.");

    /// The root when `path` is empty; else the folder at `path` named `folderName`.
    DropboxFolderScreen(DropboxClient& client, DownloadManager& downloads, QString path = {},
                        QString folderName = {}, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString title() const { return m_path.isEmpty() ? rootTitle : m_folderName; }
    QString path() const { return m_path; }
    bool isRoot() const { return m_path.isEmpty(); }
    bool loading() const { return m_loading; }
    bool emptyViewVisible() const { return !m_loading && m_folders.isEmpty() && m_files.isEmpty(); }
    bool selectAllEnabled() const { return !m_files.isEmpty(); }
    QString selectAllText() const;
    bool downloadEnabled() const { return !m_ticked.isEmpty(); }
    QString alertTitle() const { return m_alertTitle; }
    QString alertMessage() const { return m_alertMessage; }
    const QList<DropboxEntry>& folderArray() const { return m_folders; }
    const QList<DropboxEntry>& fileArray() const { return m_files; }
    /// The ticked files, in the order they are listed.
    QList<DropboxEntry> selectedArray() const;

    /// Ticks or unticks the file at `row`; folders cannot be ticked.
    Q_INVOKABLE void toggle(int row);
    /// Ticks every file, or unticks them all when all were ticked.
    Q_INVOKABLE void selectAll();
    /// Hands the ticked files to the download queue (names already in the music folder or
    /// queued are dropped there) and closes the browser. Returns the names queued.
    Q_INVOKABLE QStringList download();
    /// The browser of the folder at `row` (the caller owns it), or null for a file row.
    Q_INVOKABLE tonewell::DropboxFolderScreen* openFolder(int row);
    Q_INVOKABLE void dismissAlert();

Q_SIGNALS:
    void stateChanged();
    void selectionChanged();
    /// The browser is done (Download); the pages close.
    void dismissed();

private:
    void load();

    DropboxClient& m_client;
    DownloadManager& m_downloads;
    QString m_path;
    QString m_folderName;
    QList<DropboxEntry> m_folders;
    QList<DropboxEntry> m_files;
    QSet<int> m_ticked; ///< indexes into m_files
    bool m_loading = true;
    QString m_alertTitle;
    QString m_alertMessage;
};

/// The Dropbox entry of the import menu: whether a sign-in is kept, the sign-in itself (the
/// address to open in a browser and the wait for its redirect), Logout, and the browsers.
class DropboxPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The window owns the Dropbox page")
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    Q_PROPERTY(bool waiting READ waiting NOTIFY waitingChanged)
    Q_PROPERTY(QString authorizeUrl READ authorizeUrl NOTIFY waitingChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    /// `signedInNotice` runs after a sign-in succeeded ("DROPBOX_LOGIN_SUCCESS").
    DropboxPage(DropboxClient& client, DownloadManager& downloads,
                std::function<void()> signedInNotice = {}, QObject* parent = nullptr);
    ~DropboxPage() override;

    bool signedIn();
    bool waiting() const { return m_signIn != nullptr; }
    QString authorizeUrl() const;
    QString message() const { return m_message; }

    /// Starts the sign-in; the address to open is `authorizeUrl` then. False (with `message`)
    /// when it cannot start.
    Q_INVOKABLE bool startSignIn();
    Q_INVOKABLE void cancelSignIn();
    /// Signs out: the token is revoked and deleted.
    Q_INVOKABLE void logout();
    /// The root folder's browser (the caller owns it).
    Q_INVOKABLE tonewell::DropboxFolderScreen* openRoot();

Q_SIGNALS:
    void signedInChanged();
    void waitingChanged();
    void messageChanged();

private:
    DropboxClient& m_client;
    DownloadManager& m_downloads;
    std::function<void()> m_signedInNotice;
    DropboxSignIn* m_signIn = nullptr;
    QString m_message;
};

} // namespace tonewell
