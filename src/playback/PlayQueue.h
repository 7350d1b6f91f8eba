#pragma once

#include "store/Track.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <set>

namespace tonewell {

/// The app-wide play queue and its pass bookkeeping. One ordered list holds the playing track
/// (position 0 while anything plays), the tracks still to come in this pass ("Playing Next",
/// positions 1 … upcomingCount − 1) and the tracks already played ("Recently Played", from
/// upcomingCount on, oldest first). The operations rearrange the list and say which track to
/// play; the player controller plays it. Main thread only.
class PlayQueue {
public:
    /// Draws a position uniformly from [low, high], both included.
    using RandomSource = std::function<int(int low, int high)>;

    enum class Section { nowPlaying = 0, playingNext = 1, recentlyPlayed = 2 };
    static QString sectionTitle(Section section);

    QList<TrackRef> globalTracksArray;
    int currentIndex = -1;
    int firstUpcomingIndex = 1;
    int upcomingCount = -1;
    TrackRef currentTrack;
    std::optional<QString> playingPlaylistName;

    int count() const { return static_cast<int>(globalTracksArray.size()); }

    /// Positions the queue to play `track` (found by identity): rotates it to the front when
    /// `rotate`, starts a new pass when `resetPass`, and makes it the current track. False when
    /// it cannot be played from here (its position is past the end).
    bool place(const TrackRef& track, bool resetPass, bool rotate);

    /// What to play and how, after next or previous.
    struct Step {
        TrackRef track;
        bool resetPass = false;
    };
    /// Next: the current entry goes to the end; the entry that followed it plays, or with
    /// `shuffle` one drawn from the tracks of the pass still to come.
    std::optional<Step> next(bool shuffle, const RandomSource& random);
    /// Previous: back to the most recently played track, with the playing one first in
    /// "Playing Next"; none when nothing has played in this pass.
    std::optional<Step> previous();
    bool isPreviousEnabled() const { return upcomingCount < count(); }
    /// The pass starts again with the whole queue to come (repeat all at the end of a pass).
    void restartPass();

    // The queue screen's sections.
    QList<TrackRef> section(Section section) const;

    /// A tap on a row (not editing). Returns the track to play.
    TrackRef tapRecentlyPlayed(int row);
    TrackRef tapPlayingNext(int row);

    /// Removal of the selected rows (positions counted from 1 over the whole queue, 1 being the
    /// playing track): the indicator text to show and the screen's new title, each empty when
    /// unchanged.
    struct Removal {
        QString indicator;
        QString title;
    };
    Removal removeRows(const std::set<int>& positions);

    /// A drag and drop; returns the track to play when the drop changed the playing track, and
    /// `refused` when the drop is not allowed (the list reloads unchanged).
    struct Drop {
        TrackRef play;
        bool refused = false;
    };
    Drop move(Section fromSection, int fromRow, Section toSection, int toRow);

    /// Empties the queue (the player page closed).
    void clear();

private:
    int positionOf(const TrackRef& track) const;
    int sectionStart(Section section) const;
    int sectionEnd(Section section) const; // one past the last position
    TrackRef playFromQueue(int position, bool countsAsPlayed);
};

} // namespace tonewell
