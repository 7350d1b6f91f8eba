#pragma once

#include "ui/PlaylistScreens.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tonewell {

class DirectoryManager;
class LibraryStore;
class PlayerBridge;

/// Deleting a file of the Downloads list: a confirmation, then the file goes from "Music", from
/// the queue's list and from every playlist; the song that plays is kept. Main thread; the
/// folders, the store and the player must outlive it.
class DeleteDownloadAlert : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made for one file of the Downloads list")
    Q_PROPERTY(QString fileName READ fileName CONSTANT)
    Q_PROPERTY(tonewell::ScreenMessage prompt READ prompt CONSTANT)

public:
    DeleteDownloadAlert(DirectoryManager& directories, LibraryStore& store, PlayerBridge& player,
                        QString fileName, QObject* parent = nullptr);

    static inline const QString confirmTitle = QStringLiteral("Delete Song");
    static inline const QString confirmMessage =
        QStringLiteral("Are you sure to delete this song? This cannot be undone.");
    static inline const QString deleteButton = QStringLiteral("Delete");
    static inline const QString playingTitle = QStringLiteral("Attention");
    static inline const QString playingMessage =
        QStringLiteral("Cannot delete song while it is playing.");
    static inline const QString closeButton = QStringLiteral("Close");

    QString fileName() const { return m_fileName; }
    /// The confirmation: "Delete" (destructive) first, then "Cancel".
    ScreenMessage prompt() const;
    /// The confirmation's "Delete". Deletes the file and returns an empty message; while a song
    /// of the same title plays, deletes nothing and returns the "Attention" alert.
    Q_INVOKABLE tonewell::ScreenMessage confirm();

Q_SIGNALS:
    void deleted();

private:
    DirectoryManager& m_directories;
    LibraryStore& m_store;
    PlayerBridge& m_player;
    QString m_fileName;
};

} // namespace tonewell
