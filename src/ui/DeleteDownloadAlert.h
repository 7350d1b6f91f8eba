#pragma once

#include "ui/PlaylistScreens.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace tonewell {

class DirectoryManager;
class LibraryStore;
class PlayerBridge;

/// Deleting files of the Downloads list: a confirmation, then each file goes from "Music", from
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
    /// The edit bar's Delete: every file of `fileNames` under one confirmation.
    DeleteDownloadAlert(DirectoryManager& directories, LibraryStore& store, PlayerBridge& player,
                        QStringList fileNames, QObject* parent = nullptr);

    static inline const QString confirmTitle = QStringLiteral("Delete Song");
    static inline const QString confirmMessage =
        QStringLiteral("Are you sure to delete this song? This cannot be undone.");
    static inline const QString deleteButton = QStringLiteral("Delete");
    static inline const QString playingTitle = QStringLiteral("Attention");
    static inline const QString playingMessage =
        QStringLiteral("Cannot delete song while it is playing.");
    static inline const QString closeButton = QStringLiteral("Close");

    /// The first of the files.
    QString fileName() const { return m_fileNames.value(0); }
    const QStringList& fileNames() const { return m_fileNames; }
    /// The confirmation: "Delete" (destructive) first, then "Cancel".
    ScreenMessage prompt() const;
    /// The confirmation's "Delete". Deletes the files and returns an empty message; the one
    /// whose title is the playing song's is kept, and then the "Attention" alert is returned.
    Q_INVOKABLE tonewell::ScreenMessage confirm();

Q_SIGNALS:
    void deleted();

private:
    void deleteFile(const QString& name);

    DirectoryManager& m_directories;
    LibraryStore& m_store;
    PlayerBridge& m_player;
    QStringList m_fileNames;
};

} // namespace tonewell
