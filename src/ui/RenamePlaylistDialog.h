#pragma once

#include "store/StoreRecords.h"
#include "ui/PlaylistScreens.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tonewell {

class LibraryStore;

/// The "Rename!" alert: one text field that starts with the current name. Main thread; the
/// store must outlive it.
class RenamePlaylistDialog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made for one playlist")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool doneEnabled READ isDoneEnabled NOTIFY textChanged)
    Q_PROPERTY(QString title READ titleText CONSTANT)
    Q_PROPERTY(QString message READ messageText CONSTANT)
    Q_PROPERTY(QString placeholder READ placeholderText CONSTANT)
    Q_PROPERTY(QString doneButton READ doneButtonText CONSTANT)
    Q_PROPERTY(QString cancelButton READ cancelButtonText CONSTANT)

public:
    RenamePlaylistDialog(LibraryStore& store, Playlist playlist, QObject* parent = nullptr);

    static inline const QString title = QStringLiteral("Rename!");
    static inline const QString message = QStringLiteral("Enter a new name for this playlist");
    static inline const QString placeholder = QStringLiteral("Enter a playlist name");
    static inline const QString doneButton = QStringLiteral("Done");
    static QString titleText() { return title; }
    static QString messageText() { return message; }
    static QString placeholderText() { return placeholder; }
    static QString doneButtonText() { return doneButton; }
    static QString cancelButtonText() { return PlaylistScreens::cancelButton; }

    QString text() const { return m_text; }
    void setText(const QString& text);
    /// Unlike a new name, a new name of only white space is accepted: it is stored as typed.
    bool isDoneEnabled() const { return !m_text.isEmpty(); }

    /// Stores the text as the playlist's name; false (nothing stored) while "Done" is disabled.
    Q_INVOKABLE bool done();

Q_SIGNALS:
    void textChanged();
    void renamed(const tonewell::Playlist& playlist);

private:
    LibraryStore& m_store;
    Playlist m_playlist;
    QString m_text;
};

} // namespace tonewell
