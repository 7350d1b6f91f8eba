#pragma once

#include "store/StoreRecords.h"
#include "store/Track.h"
#include "ui/LibrarySongLookup.h"
#include "ui/RowListModel.h"

#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace tonewell {

class LibraryStore;
class DirectoryManager;

/// One favourite that can be played.
struct FavouriteRow {
    qint64 key = 0; ///< the favourite's id
    Favourite favourite;
    TrackRef track;
    QString duration; ///< the track's duration text when the row was last told of it
    bool operator==(const FavouriteRow&) const = default;
};

/// The favourites list: a file favourite is the file of its title in "Music", any other is the
/// library song of that title (and artist, when stored). One without a title, or whose file or
/// song is gone, is left out. Follows the store's changes (`refresh` reads it again, for a file
/// that went); a file's duration is read in the background and arrives as a change of its row.
/// Main thread; the store and the folders must outlive it.
class FavouritesScreen : public RowListModel<FavouriteRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the store and the folders")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        ArtistRole,   ///< empty when the track has none
        DurationRole, ///< "00:00" until a file's duration is read; empty for library songs
    };
    Q_ENUM(Role)

    /// Without `library`, favourites that are library songs cannot be shown and are left out.
    FavouritesScreen(LibraryStore& store, DirectoryManager& directories,
                     LibrarySongLookup library = {}, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    /// The favourites as playable tracks, in list order, as of the last `refresh`.
    QList<TrackRef> tracks() const;

    /// Reads the favourites again; tracks of favourites still listed are kept.
    Q_INVOKABLE void refresh();

    static inline const QString removedIndicator = QStringLiteral("Removed from Favorites.");
    /// Takes the favourite at `row` out of the favourites (with its copy of a file) and returns
    /// the indicator text, also sent as `indicatorMessage`; empty for a row that is not there.
    Q_INVOKABLE QString removeAt(int row);

Q_SIGNALS:
    void countChanged();
    /// A short indicator message for the user.
    void indicatorMessage(const QString& text);

private:
    TrackRef resolve(const Favourite& favourite, const FavouriteRow* shown);
    void durationRead(const TrackRef& track);

    LibraryStore& m_store;
    DirectoryManager& m_directories;
    LibrarySongLookup m_library;
};

} // namespace tonewell
