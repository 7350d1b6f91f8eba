#pragma once

#include "store/StoreRecords.h"
#include "store/Track.h"
#include "ui/PlaylistScreens.h"

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tonewell {

class CreatePlaylistDialog;
class LibraryStore;

/// The screen that adds a selection of songs to a playlist the user picks (or creates, through
/// a `CreatePlaylistDialog` opened with this picker). Main thread; the store must outlive it.
class AddToPlaylistPicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the songs to add")
    Q_MOC_INCLUDE("ui/CreatePlaylistDialog.h")
    Q_PROPERTY(tonewell::PlaylistsModel* playlistList READ playlistList CONSTANT)
    Q_PROPERTY(int selectionCount READ selectionCount NOTIFY selectionChanged)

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
    void setSelection(QList<TrackRef> selection);
    int selectionCount() const { return static_cast<int>(m_selection.size()); }

    /// The playlists to pick from, in list order.
    QList<Playlist> playlists() const;
    /// The same as a list model; its song counts follow the picker's own adds and creates.
    PlaylistsModel* playlistList() { return &m_playlistList; }

    /// Adds the selection to `playlist` and returns what the screen shows (also sent as
    /// `messageShown`). With nothing selected the store is not touched. When every song was new,
    /// `closeRequested` follows `closeDelayMs` later; when some were already there (the others
    /// are added all the same), it follows the alert's button (`acknowledgeAlert`).
    ScreenMessage addTo(const Playlist& playlist);
    /// `addTo` for the playlist at `row` of `playlistList`; an empty message for a row that is
    /// not there.
    Q_INVOKABLE tonewell::ScreenMessage addToRow(int row);

    /// The user pressed the button of the alert `addTo` showed last.
    Q_INVOKABLE void acknowledgeAlert();

    /// The "Create Playlist" alert, opened to put the selection into the new playlist (the
    /// caller owns it; in QML, the engine).
    Q_INVOKABLE tonewell::CreatePlaylistDialog* newCreateDialog();

Q_SIGNALS:
    void messageShown(const tonewell::ScreenMessage& message);
    void closeRequested();
    void selectionChanged();

private:
    LibraryStore& m_store;
    QList<TrackRef> m_selection;
    PlaylistsModel m_playlistList;
    bool m_closeOnAcknowledge = false;
};

} // namespace tonewell
