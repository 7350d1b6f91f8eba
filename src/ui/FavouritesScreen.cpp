#include "ui/FavouritesScreen.h"

#include "store/DefaultManager.h"
#include "store/DirectoryManager.h"
#include "store/LibraryStore.h"

namespace tonewell {

FavouritesScreen::FavouritesScreen(LibraryStore& store, DirectoryManager& directories,
                                   LibrarySongLookup library, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_directories(directories)
    , m_library(std::move(library)) {
}

QList<TrackRef> FavouritesScreen::tracks() const {
    QList<TrackRef> result;
    for (const Favourite& favourite : m_store.fetchFavourites()) {
        if (!favourite.songName)
            continue;
        // Anything but a library song is read back from "Music" by its title.
        const bool isFile = favourite.sourceID == qint64(PlayerSourceStatus::file) ||
                            favourite.sourceID == qint64(PlayerSourceStatus::radio);
        TrackRef track;
        if (isFile)
            track = m_directories.trackForFileName(*favourite.songName);
        else if (m_library)
            track = m_library(*favourite.songName, favourite.artistName);
        if (track)
            result << track;
    }
    return result;
}

} // namespace tonewell
