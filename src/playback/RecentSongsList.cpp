#include "playback/RecentSongsList.h"

#include "store/LibraryStore.h"

namespace tonewell {

RecentSongsList::RecentSongsList(LibraryStore* store)
    : m_store(store) {
}

bool RecentSongsList::trackStarted(const TrackRef& track) {
    if (!track)
        return false;
    if (!m_tracks.isEmpty()) {
        const TrackRef& first = m_tracks.first();
        if (first->title == track->title && first->artistName == track->artistName)
            return false;
    }
    m_tracks.removeAll(track);
    m_tracks.prepend(track);
    // The list's length is larger than any stored rank once the store has trimmed to 0 … n−1,
    // so the new entry sorts as the most recent.
    if (m_store && track->title)
        m_store->addRecentSong(*track->title, static_cast<qint32>(m_tracks.size() - 1));
    return true;
}

} // namespace tonewell
