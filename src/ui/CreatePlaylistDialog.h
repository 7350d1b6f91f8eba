#pragma once

#include "store/StoreRecords.h"
#include "ui/PlaylistScreens.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace tonewell {

class AddToPlaylistPicker;
class LibraryStore;

/// What pressing "Create" did.
struct CreatePlaylistResult {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(bool created READ created)

public:
    std::optional<Playlist> playlist;   ///< the new playlist; none when "Create" was disabled
    std::optional<ScreenMessage> added; ///< the add outcome, when opened to add songs

    bool created() const { return playlist.has_value(); }
};

/// The "Create Playlist" alert with one text field. Main thread; the store (and the picker, when
/// given) must outlive it.
class CreatePlaylistDialog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the store, and the picker when adding")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool createEnabled READ isCreateEnabled NOTIFY textChanged)
    Q_PROPERTY(QString title READ titleText CONSTANT)
    Q_PROPERTY(QString placeholder READ placeholderText CONSTANT)
    Q_PROPERTY(QString createButton READ createButtonText CONSTANT)
    Q_PROPERTY(QString cancelButton READ cancelButtonText CONSTANT)

public:
    /// `adding`: the picker that opened the dialog to put its selection into the new playlist;
    /// null when opened from the playlists screen.
    explicit CreatePlaylistDialog(LibraryStore& store, AddToPlaylistPicker* adding = nullptr,
                                  QObject* parent = nullptr);

    static inline const QString title = QStringLiteral("Create Playlist");
    static inline const QString placeholder = QStringLiteral("Enter a playlist name.");
    static inline const QString createButton = QStringLiteral("Create");
    static QString titleText() { return title; }
    static QString placeholderText() { return placeholder; }
    static QString createButtonText() { return createButton; }
    static QString cancelButtonText() { return PlaylistScreens::cancelButton; }

    QString text() const { return m_text; }
    void setText(const QString& text);
    /// The name that would be stored: the text without white space and line ends at either end.
    QString name() const { return m_text.trimmed(); }
    /// A name of only white space is no name.
    bool isCreateEnabled() const { return !name().isEmpty(); }

    /// Stores the name as a new playlist at the end of the list; when opened to add songs, adds
    /// them to it at once through the picker (which then shows its outcome). Does nothing while
    /// "Create" is disabled.
    Q_INVOKABLE tonewell::CreatePlaylistResult create();

Q_SIGNALS:
    void textChanged();
    void created(const tonewell::Playlist& playlist);

private:
    LibraryStore& m_store;
    AddToPlaylistPicker* m_adding;
    QString m_text;
};

} // namespace tonewell
