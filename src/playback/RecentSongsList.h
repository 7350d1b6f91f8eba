#pragma once

#include "store/Track.h"

#include <QList>

namespace tonewell {

class LibraryStore;

/// The home screen's in-memory list of recently started tracks, most recent first, and the
/// store's recent-songs history it feeds. Main thread only.
class RecentSongsList {
public:
    /// `store` may be null (nothing is recorded); it is not owned.
    explicit RecentSongsList(LibraryStore* store);

    /// A track started playing. Returns false when it was already first (same title and artist),
    /// in which case nothing changes.
    bool trackStarted(const TrackRef& track);

    const QList<TrackRef>& tracks() const { return m_tracks; }
    /// Replaces the list (the home screen's load from the store).
    void setTracks(QList<TrackRef> tracks) { m_tracks = std::move(tracks); }

private:
    LibraryStore* m_store;
    QList<TrackRef> m_tracks;
};

} // namespace tonewell
