/*
 * Keeps the text of the create field and turns "Create" into a new playlist in the store. When a
 * picker opened it, the new playlist goes straight to that picker's `addTo`.
 */
#include "ui/CreatePlaylistDialog.h"

#include "store/LibraryStore.h"
#include "ui/AddToPlaylistPicker.h"

namespace tonewell {

CreatePlaylistDialog::CreatePlaylistDialog(LibraryStore& store, AddToPlaylistPicker* adding,
                                           QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_adding(adding) {
}

void CreatePlaylistDialog::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

CreatePlaylistResult CreatePlaylistDialog::create() {
    CreatePlaylistResult result;
    // A disabled "Create" returns a result with no playlist, which `created()` reports as false.
    if (!isCreateEnabled())
        return result;
    m_store.createPlaylist(name());
    // A new playlist takes the next order, so it is the last one listed.
    const QList<Playlist> playlists = m_store.fetchPlaylists();
    // No playlists listed after creating leaves the result empty, and no `created` signal is sent.
    if (playlists.isEmpty())
        return result;
    result.playlist = playlists.last();
    Q_EMIT created(*result.playlist);
    // The picker sends its own `messageShown` as well.
    if (m_adding)
        result.added = m_adding->addTo(*result.playlist);
    return result;
}

} // namespace tonewell
