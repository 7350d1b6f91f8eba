#include "ui/DeleteDownloadAlert.h"

#include "platform/files/FileName.h"
#include "playback/PlayerBridge.h"
#include "store/DirectoryManager.h"
#include "store/LibraryStore.h"

#include <unistd.h>

namespace tonewell {

DeleteDownloadAlert::DeleteDownloadAlert(DirectoryManager& directories, LibraryStore& store,
                                         PlayerBridge& player, QString fileName, QObject* parent)
    : QObject(parent)
    , m_directories(directories)
    , m_store(store)
    , m_player(player)
    , m_fileName(std::move(fileName)) {
}

ScreenMessage DeleteDownloadAlert::prompt() const {
    return {ScreenMessage::Kind::alert,
            confirmTitle,
            confirmMessage,
            {deleteButton, PlaylistScreens::cancelButton}};
}

ScreenMessage DeleteDownloadAlert::confirm() {
    // Songs are told apart by title alone here, whatever list they play from.
    if (m_player.getCurrentlyPlayingSongTitle() == m_fileName)
        return {ScreenMessage::Kind::alert, playingTitle, playingMessage, {closeButton}};

    // The playlists' copy is named after the file, so the track carries its address.
    std::optional<QUrl> url;
    if (const auto path = m_directories.findFile(m_fileName)) {
        url = QUrl::fromLocalFile(*path);
        ::unlink(FileName::encode(*path).constData()); // a failure leaves the row; nothing to say
    } else if (DirectoryManager::safeFileName(m_fileName)) {
        url = QUrl::fromLocalFile(m_directories.ensureMusicFolder() + u'/' + m_fileName);
    }

    const QList<TrackRef> queued = m_player.globalTracksArray();
    for (const TrackRef& entry : queued)
        if (entry && entry->playerSourceStatus == PlayerSourceStatus::file &&
            entry->title == m_fileName)
            m_player.removeFromGlobalTracksArray(entry);

    const Track track(m_fileName, std::nullopt, std::nullopt, QString(), std::nullopt, std::nullopt,
                      url, PlayerSourceStatus::file, std::nullopt, false);
    m_store.deleteDownloadedTrackFromAllPlaylists(track);
    Q_EMIT deleted();
    return {};
}

} // namespace tonewell
