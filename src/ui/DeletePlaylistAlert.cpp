/*
 * Decides whether a playlist may be deleted, shows the matching alert, and deletes through the
 * store on confirmation. `prompt` and `confirm` both ask `isPlaying`, so the block holds even if
 * `confirm` is called without a prompt.
 */
#include "ui/DeletePlaylistAlert.h"

#include "store/LibraryStore.h"

namespace tonewell {

DeletePlaylistAlert::DeletePlaylistAlert(LibraryStore& store, Playlist playlist,
                                         std::optional<QString> playingPlaylistName,
                                         QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_playlist(std::move(playlist))
    , m_playingPlaylistName(std::move(playingPlaylistName)) {
}

bool DeletePlaylistAlert::isPlaying() const {
    // No queue from a playlist blocks nothing, not even a playlist without a name.
    return m_playingPlaylistName && m_playlist.playlistName == m_playingPlaylistName;
}

ScreenMessage DeletePlaylistAlert::prompt() const {
    if (isPlaying())
        return {
            ScreenMessage::Kind::alert, playingTitle, playingMessage, {PlaylistScreens::okButton}};
    // The question is the alert's title, with no message body.
    return {ScreenMessage::Kind::alert,
            confirmMessage,
            {},
            {deleteButton, PlaylistScreens::cancelButton}};
}

bool DeletePlaylistAlert::confirm() {
    // Blocked: nothing is deleted, and no `deleted` signal is sent.
    if (isPlaying())
        return false;
    m_store.deletePlaylist(m_playlist);
    Q_EMIT deleted();
    return true;
}

} // namespace tonewell
