/*
 * Holds the edited name for one playlist; done() writes it to the store and emits the playlist
 * with its new name.
 */
#include "ui/RenamePlaylistDialog.h"

#include "store/LibraryStore.h"

namespace tonewell {

RenamePlaylistDialog::RenamePlaylistDialog(LibraryStore& store, Playlist playlist, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_playlist(std::move(playlist))
    , m_text(m_playlist.playlistName.value_or(QString())) {
}

void RenamePlaylistDialog::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

bool RenamePlaylistDialog::done() {
    if (!isDoneEnabled())
        return false;
    m_store.renamePlaylist(m_playlist, m_text);
    // The local copy is updated so the renamed signal carries the new name.
    m_playlist.playlistName = m_text;
    Q_EMIT renamed(m_playlist);
    return true;
}

} // namespace tonewell
