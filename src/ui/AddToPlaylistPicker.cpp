/*
 * Turns the user's choice of playlist into a store add and a screen message, and decides when the
 * picker closes. `addTo` and `addToRow` build the message and send it as `messageShown`. Closing
 * comes from a timer after an add where every song was new, or from `acknowledgeAlert` after a
 * partial add, which reads the flag `addTo` left. A dialog from `newCreateDialog` calls back into
 * `addTo` for the new playlist.
 */
#include "ui/AddToPlaylistPicker.h"

#include "store/LibraryStore.h"
#include "ui/CreatePlaylistDialog.h"

#include <QTimer>

namespace tonewell {

AddToPlaylistPicker::AddToPlaylistPicker(LibraryStore& store, QList<TrackRef> selection,
                                         QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_selection(std::move(selection))
    , m_playlistList(store, this) {
}

void AddToPlaylistPicker::setSelection(QList<TrackRef> selection) {
    m_selection = std::move(selection);
    Q_EMIT selectionChanged();
}

QList<Playlist> AddToPlaylistPicker::playlists() const {
    return m_store.fetchPlaylists();
}

ScreenMessage AddToPlaylistPicker::addTo(const Playlist& playlist) {
    ScreenMessage shown;
    // Cleared first so that the button of an earlier alert cannot close the picker after a later
    // add.
    m_closeOnAcknowledge = false;
    if (m_selection.isEmpty()) {
        shown = {ScreenMessage::Kind::alert,
                 failedTitle,
                 nothingSelectedMessage,
                 {PlaylistScreens::okButton}};
    } else if (m_store.addTracksToPlaylist(playlist, m_selection).isEmpty()) {
        shown = {ScreenMessage::Kind::indicator, addedIndicator, {}, {}};
        // With `this` as the context, the close is dropped if the picker is destroyed before the
        // delay runs out.
        QTimer::singleShot(closeDelayMs, this, [this] { Q_EMIT closeRequested(); });
    } else {
        shown = {
            ScreenMessage::Kind::alert, alreadyInPlaylistTitle, {}, {PlaylistScreens::okButton}};
        m_closeOnAcknowledge = true;
    }
    Q_EMIT messageShown(shown);
    return shown;
}

ScreenMessage AddToPlaylistPicker::addToRow(int row) {
    const std::optional<Playlist> playlist = m_playlistList.playlistAt(row);
    // A row outside the model gives an empty message, and no `messageShown` is sent.
    return playlist ? addTo(*playlist) : ScreenMessage{};
}

void AddToPlaylistPicker::acknowledgeAlert() {
    if (!m_closeOnAcknowledge)
        return;
    // Cleared so that a second press does not request the close again.
    m_closeOnAcknowledge = false;
    Q_EMIT closeRequested();
}

CreatePlaylistDialog* AddToPlaylistPicker::newCreateDialog() {
    // The dialog gets no parent here, so whoever calls this owns it.
    return new CreatePlaylistDialog(m_store, this);
}

} // namespace tonewell
