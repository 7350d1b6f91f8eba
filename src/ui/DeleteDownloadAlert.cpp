/*
 * Confirms and carries out deleting downloaded files. For each name it removes the file from the
 * music folder, drops matching file entries from the player's queue, and deletes the track from
 * every playlist. A name equal to the playing song's title is skipped; then "Attention" is
 * returned in place of an empty message. `deleted` is sent once, after the loop, and only when at
 * least one name was handled.
 */
#include "ui/DeleteDownloadAlert.h"

#include "platform/files/FileName.h"
#include "playback/PlayerBridge.h"
#include "store/DirectoryManager.h"
#include "store/LibraryStore.h"

#include <unistd.h>

namespace tonewell {

DeleteDownloadAlert::DeleteDownloadAlert(DirectoryManager& directories, LibraryStore& store,
                                         PlayerBridge& player, QString fileName, QObject* parent)
    : DeleteDownloadAlert(directories, store, player, QStringList{std::move(fileName)}, parent) {
}

DeleteDownloadAlert::DeleteDownloadAlert(DirectoryManager& directories, LibraryStore& store,
                                         PlayerBridge& player, QStringList fileNames,
                                         QObject* parent)
    : QObject(parent)
    , m_directories(directories)
    , m_store(store)
    , m_player(player)
    , m_fileNames(std::move(fileNames)) {
}

ScreenMessage DeleteDownloadAlert::prompt() const {
    return {ScreenMessage::Kind::alert,
            confirmTitle,
            confirmMessage,
            {deleteButton, PlaylistScreens::cancelButton}};
}

ScreenMessage DeleteDownloadAlert::confirm() {
    // Songs are told apart by title alone here, whatever list they play from.
    const QString playing = m_player.getCurrentlyPlayingSongTitle();
    bool kept = false;
    bool deletedAny = false;
    for (const QString& name : std::as_const(m_fileNames)) {
        // An empty playing title matches no file, so nothing is kept when no song plays.
        if (!playing.isEmpty() && name == playing) {
            kept = true;
            continue;
        }
        deleteFile(name);
        deletedAny = true;
    }
    // When every file was the playing one, no `deleted` is sent, so the screen does not reload.
    if (deletedAny)
        Q_EMIT deleted();
    if (kept)
        return {ScreenMessage::Kind::alert, playingTitle, playingMessage, {closeButton}};
    return {};
}

void DeleteDownloadAlert::deleteFile(const QString& name) {
    // The playlists' copy is named after the file, so the track carries its address.
    std::optional<QUrl> url;
    // A file that is found is unlinked, and its address is kept for matching the playlists' copy.
    if (const auto path = m_directories.findFile(name)) {
        url = QUrl::fromLocalFile(*path);
        ::unlink(FileName::encode(*path).constData()); // a failure leaves the row; nothing to say
    } else if (DirectoryManager::safeFileName(name)) {
        url = QUrl::fromLocalFile(m_directories.ensureMusicFolder() + u'/' + name);
    }

    // A copy of the queue is walked, so removing entries cannot disturb the loop.
    const QList<TrackRef> queued = m_player.globalTracksArray();
    for (const TrackRef& entry : queued)
        if (entry && entry->playerSourceStatus == PlayerSourceStatus::file && entry->title == name)
            m_player.removeFromGlobalTracksArray(entry);

    // Only the title, the address and the file source are set; the store matches on these.
    const Track track(name, std::nullopt, std::nullopt, QString(), std::nullopt, std::nullopt, url,
                      PlayerSourceStatus::file, std::nullopt, false);
    m_store.deleteDownloadedTrackFromAllPlaylists(track);
}

} // namespace tonewell
