#pragma once

#include "store/StoreRecords.h"
#include "store/Track.h"
#include "ui/PlaylistScreens.h"

#include <QList>
#include <QObject>

namespace tonewell {

class LibraryStore;

/// The screen that adds a selection of songs to a playlist the user picks (or creates, through
/// a `CreatePlaylistDialog` opened with this picker). Main thread; the store must outlive it.
class AddToPlaylistPicker : public QObject {
    Q_OBJECT
public:
    AddToPlaylistPicker(LibraryStore& store, QList<TrackRef> selection, QObject* parent = nullptr);

    static inline const QString failedTitle = QStringLiteral("Failed");
    static inline const QString nothingSelectedMessage =
        QStringLiteral("Select at least one song to add to playlist.");
    static inline const QString addedIndicator = QStringLiteral("Added to Playlist.");
    static inline const QString alreadyInPlaylistTitle =
        QStringLiteral("This song is already in your playlist.");
    /// How long the "added" indicator shows before the picker closes.
    static constexpr int closeDelayMs = 300;

    const QList<TrackRef>& selection() const { return m_selection; }
    void setSelection(QList<TrackRef> selection) { m_selection = std::move(selection); }

    /// The playlists to pick from, in list order.
    QList<Playlist> playlists() const;

    /// Adds the selection to `playlist` and returns what the screen shows (also sent as
    /// `messageShown`). With nothing selected the store is not touched. When every song was new,
    /// `closeRequested` follows `closeDelayMs` later; when some were already there (the others
    /// are added all the same), it follows the alert's button (`acknowledgeAlert`).
    ScreenMessage addTo(const Playlist& playlist);

    /// The user pressed the button of the alert `addTo` showed last.
    void acknowledgeAlert();

Q_SIGNALS:
    void messageShown(const tonewell::ScreenMessage& message);
    void closeRequested();

private:
    LibraryStore& m_store;
    QList<TrackRef> m_selection;
    bool m_closeOnAcknowledge = false;
};

} // namespace tonewell
