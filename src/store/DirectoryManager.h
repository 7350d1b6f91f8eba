#pragma once

#include "store/Track.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tonewell {

/// The documents folder and its named sub-folders: "Music" (every app-owned audio file, flat; a
/// file's name is its identity and its track title), "PlaylistMusic" and "Favourites" (the
/// store's copies of files in playlists and favourites), "Custom" and "WifiSync". Main thread.
/// Paths are QStrings in FileName's encoding, so names that are not UTF-8 work too.
class DirectoryManager : public QObject {
    Q_OBJECT
public:
    /// Creating the manager is its "first use": it ensures "Music", "Custom" and
    /// "PlaylistMusic", in that order.
    explicit DirectoryManager(QString documentsFolder, QObject* parent = nullptr);

    static inline const QString customFolderName = QStringLiteral("Custom");
    static inline const QString downloadFolder = QStringLiteral("Music");
    static inline const QString favoriteFolderThumb = QStringLiteral("favoriteFolderThumb");
    static inline const QString playlistMusicFolder = QStringLiteral("PlaylistMusic");
    static inline const QString favouritesFolderName = QStringLiteral("Favourites");
    static inline const QString wifiSyncFolderName = QStringLiteral("WifiSync");

    /// At launch: "WifiSync", "Music" and "PlaylistMusic" under `documentsFolder`, when missing.
    static void createLaunchFolders(const QString& documentsFolder);

    /// The documents folder; absent when it cannot be had.
    std::optional<QString> documentsFolder() const;

    // Each creates its folder (with intermediate folders) when missing, logging
    // "Couldn't create document directory" and the error on failure, then
    // "Document directory is " and the path; returns the path.
    QString ensureCustomFolder();
    QString ensureMusicFolder();
    QString ensurePlaylistMusicFolder();
    /// documents/Favourites, created when missing (a failure is logged).
    std::optional<QString> favouritesFolder();

    /// A file name as a safe single path component: none for "", ".", "..", or a name with "/"
    /// or a NUL, which could otherwise leave the folder it is joined to.
    static std::optional<QString> safeFileName(const QString& name);

    /// The file in "Music" whose name equals `name`; absent when there is none.
    std::optional<QString> findFile(const QString& name);
    /// The names of the files in "Music", sorted; hidden files are left out. Any name the file
    /// system holds is listed, valid UTF-8 or not (FileName).
    QStringList musicFileNames();
    /// Copies `sourcePath` into "Music" under its own file name. Never overwrites: an existing
    /// name is an error. Only audio is copied: a file FFmpeg cannot open as audio is refused
    /// with the reason. False (logged, `error` set) on failure.
    bool copyIntoMusic(const QString& sourcePath, QString* error = nullptr);
    /// The track for a file in "Music": title = the name, its URL, source kind 1, duration
    /// "00:00"; the duration is read from the file in the background and set on the track on
    /// the main thread, then `durationRead` runs. Null when no such file.
    TrackRef trackForFileName(const QString& name,
                              std::function<void(const TrackRef&)> durationRead = {});

private:
    QString ensureFolder(const QString& name);

    QString m_documentsFolder;
};

} // namespace tonewell
