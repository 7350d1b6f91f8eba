#pragma once

#include "store/StoreRecords.h"
#include "ui/PlaylistScreens.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace tonewell {

class LibraryStore;

/// Deleting a playlist: a confirmation, unless the play queue was started from that playlist,
/// which must not lose its songs while they play. Main thread; the store must outlive it.
class DeletePlaylistAlert : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made for one playlist")
    Q_PROPERTY(bool playing READ isPlaying CONSTANT)
    Q_PROPERTY(tonewell::ScreenMessage prompt READ prompt CONSTANT)

public:
    /// `playingPlaylistName`: the name of the playlist the current queue was started from; none
    /// when the queue did not come from a playlist.
    DeletePlaylistAlert(LibraryStore& store, Playlist playlist,
                        std::optional<QString> playingPlaylistName, QObject* parent = nullptr);

    static inline const QString confirmMessage =
        QStringLiteral("Are you sure you want to delete this playlist?");
    static inline const QString deleteButton = QStringLiteral("Delete Playlist");
    static inline const QString playingTitle = QStringLiteral("Attention");
    static inline const QString playingMessage =
        QStringLiteral("Can not delete playlist as it contains a song which is playing.");

    /// Playlists are told apart from the queue's by name alone.
    bool isPlaying() const;
    /// What asking to delete shows: the confirmation, or the "Attention" alert when playing.
    ScreenMessage prompt() const;
    /// The confirmation's "Delete Playlist". False, with nothing deleted, while playing.
    Q_INVOKABLE bool confirm();

Q_SIGNALS:
    void deleted();

private:
    LibraryStore& m_store;
    Playlist m_playlist;
    std::optional<QString> m_playingPlaylistName;
};

} // namespace tonewell
