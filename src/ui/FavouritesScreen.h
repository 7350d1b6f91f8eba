#pragma once

#include "store/Track.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace tonewell {

class LibraryStore;
class DirectoryManager;

/// Finds a song of the music library by title and, when `artist` is given, by artist too;
/// null when there is none.
using LibrarySongLookup =
    std::function<TrackRef(const QString& title, const std::optional<QString>& artist)>;

/// The favourites list. Main thread; the store and the folders must outlive it.
class FavouritesScreen : public QObject {
    Q_OBJECT
public:
    /// Without `library`, favourites that are library songs cannot be shown and are left out.
    FavouritesScreen(LibraryStore& store, DirectoryManager& directories,
                     LibrarySongLookup library = {}, QObject* parent = nullptr);

    /// The favourites as playable tracks, in list order: a file favourite is the file of its
    /// title in "Music", any other is the library song of that title (and artist, when stored).
    /// One without a title, or whose file or song is gone, is left out.
    QList<TrackRef> tracks() const;

private:
    LibraryStore& m_store;
    DirectoryManager& m_directories;
    LibrarySongLookup m_library;
};

} // namespace tonewell
