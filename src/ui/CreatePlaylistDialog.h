#pragma once

#include "store/StoreRecords.h"
#include "ui/PlaylistScreens.h"

#include <QObject>
#include <QString>
#include <optional>

namespace tonewell {

class AddToPlaylistPicker;
class LibraryStore;

/// What pressing "Create" did.
struct CreatePlaylistResult {
    std::optional<Playlist> playlist;   ///< the new playlist; none when "Create" was disabled
    std::optional<ScreenMessage> added; ///< the add outcome, when opened to add songs
};

/// The "Create Playlist" alert with one text field. Main thread; the store (and the picker, when
/// given) must outlive it.
class CreatePlaylistDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool createEnabled READ isCreateEnabled NOTIFY textChanged)
public:
    /// `adding`: the picker that opened the dialog to put its selection into the new playlist;
    /// null when opened from the playlists screen.
    explicit CreatePlaylistDialog(LibraryStore& store, AddToPlaylistPicker* adding = nullptr,
                                  QObject* parent = nullptr);

    static inline const QString title = QStringLiteral("Create Playlist");
    static inline const QString placeholder = QStringLiteral("Enter a playlist name.");
    static inline const QString createButton = QStringLiteral("Create");

    QString text() const { return m_text; }
    void setText(const QString& text);
    /// The name that would be stored: the text without white space and line ends at either end.
    QString name() const { return m_text.trimmed(); }
    /// A name of only white space is no name.
    bool isCreateEnabled() const { return !name().isEmpty(); }

    /// Stores the name as a new playlist at the end of the list; when opened to add songs, adds
    /// them to it at once through the picker (which then shows its outcome). Does nothing while
    /// "Create" is disabled.
    CreatePlaylistResult create();

Q_SIGNALS:
    void textChanged();
    void created(const tonewell::Playlist& playlist);

private:
    LibraryStore& m_store;
    AddToPlaylistPicker* m_adding;
    QString m_text;
};

} // namespace tonewell
