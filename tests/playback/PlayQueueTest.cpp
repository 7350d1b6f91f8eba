/*
 * Exercises PlayQueue on its own, with tracks titled "1" to "n" so that each expectation reads as
 * an order of globalTracksArray. Each test hands a list over through started(), which places the
 * chosen track with a pass reset. It then drives the queue with next(), previous(), the
 * queue-screen taps, removeRows() and move(), and plays every returned step through play(), which
 * places it as the player does. The checks cover the array order, upcomingCount, the current track
 * and the contents of the three sections.
 */
#include "playback/PlayQueue.h"

#include <gtest/gtest.h>

namespace tonewell {
namespace {

using Section = PlayQueue::Section;

// Builds a file-sourced track that differs from the others only by its title; every other optional
// is empty and the duration text is 00:00.
TrackRef track(const QString& title) {
    return std::make_shared<Track>(title, std::nullopt, std::nullopt, QStringLiteral("00:00"),
                                   std::nullopt, std::nullopt, std::nullopt,
                                   PlayerSourceStatus::file, std::nullopt, false);
}

// A track without a title gives an empty entry, so the list stays as long as the queue.
QStringList titles(const QList<TrackRef>& tracks) {
    QStringList out;
    for (const TrackRef& t : tracks)
        out << t->title.value_or(QString());
    return out;
}

// Turns {3, 4, 5} into "3", "4", "5" so expectations compare directly with titles().
QStringList numbers(std::initializer_list<int> values) {
    QStringList out;
    for (int v : values)
        out << QString::number(v);
    return out;
}

/// A queue of tracks "1" … "n" handed over by a list screen, started at `start` (1-based).
PlayQueue started(int n, int start) {
    PlayQueue queue;
    for (int i = 1; i <= n; ++i)
        queue.globalTracksArray << track(QString::number(i));
    // `start` is 1-based, so started(5, 3) picks the track titled "3" at index 2.
    const TrackRef chosen = queue.globalTracksArray[start - 1];
    // Placing with a pass reset rotates the chosen track to the front and counts the whole list as
    // upcoming, as the first test checks.
    EXPECT_TRUE(queue.place(chosen, true, true));
    return queue;
}

/// Plays what a step says, as the player does.
void play(PlayQueue& queue, const std::optional<PlayQueue::Step>& step) {
    // An ASSERT failure in a void helper returns only from play(); the calling test goes on.
    ASSERT_TRUE(step.has_value());
    queue.place(step->track, step->resetPass, true);
}

// An empty random source; every call that receives it passes false for shuffle.
const PlayQueue::RandomSource noRandom;

TEST(PlayQueue, StartingInTheMiddleRotatesAndNextFollows) {
    PlayQueue queue = started(5, 3);
    EXPECT_EQ(titles(queue.globalTracksArray), numbers({3, 4, 5, 1, 2}));
    // upcomingCount includes the current track: "3" plus the four behind it makes 5.
    EXPECT_EQ(queue.upcomingCount, 5);
    EXPECT_EQ(queue.currentTrack->title, QStringLiteral("3"));

    play(queue, queue.next(false, noRandom));
    // Playing "4" rotates "3" to the back, where it forms Recently Played, and the count drops to
    // 4.
    EXPECT_EQ(titles(queue.globalTracksArray), numbers({4, 5, 1, 2, 3}));
    EXPECT_EQ(queue.upcomingCount, 4);
    EXPECT_EQ(queue.currentTrack->title, QStringLiteral("4"));
    EXPECT_EQ(titles(queue.section(Section::recentlyPlayed)), numbers({3}));
}

TEST(PlayQueue, TheEndOfAPassStartsANewOne) {
    PlayQueue queue = started(3, 1);
    for (int i = 0; i < 2; ++i)
        play(queue, queue.next(false, noRandom));
    // After two steps on [1,2,3], only "3" is left in the pass.
    EXPECT_EQ(queue.upcomingCount, 1) << "the last track of the pass plays";
    const auto step = queue.next(false, noRandom);
    ASSERT_TRUE(step);
    // resetPass marks the wrap; placing with it restores upcomingCount to 3 and leaves nothing to
    // go back to.
    EXPECT_TRUE(step->resetPass);
    play(queue, step);
    EXPECT_EQ(queue.currentTrack->title, QStringLiteral("1"));
    EXPECT_EQ(queue.upcomingCount, 3);
    EXPECT_FALSE(queue.isPreviousEnabled());
}

TEST(PlayQueue, PreviousDoesNothingAtTheStartAndGoesBackAfterNext) {
    PlayQueue queue = started(4, 1);
    EXPECT_FALSE(queue.isPreviousEnabled());
    EXPECT_FALSE(queue.previous().has_value());
    play(queue, queue.next(false, noRandom));
    EXPECT_TRUE(queue.isPreviousEnabled());
    const auto step = queue.previous();
    ASSERT_TRUE(step);
    EXPECT_FALSE(step->resetPass);
    play(queue, step);
    EXPECT_EQ(queue.currentTrack->title, QStringLiteral("1"));
    EXPECT_EQ(queue.globalTracksArray.size(), 4);
}

TEST(PlayQueue, PreviousGoesBackOneTrackAndNextReturns) {
    // Each step is n (next) or p (previous); `played` is the track playing after each step.
    const struct {
        int tracks;
        const char* steps;
        const char* played;
    } cases[] = {
        {5, "nnpn", "2 3 2 3"},
        {5, "npp", "2 1 1"},
        {5, "nnppnnn", "2 3 2 1 2 3 4"},
        {3, "nnppp", "2 3 2 1 1"},
        // The third next wraps to a new pass, which has nothing to go back to.
        {3, "nnnp", "2 3 1 1"},
        {3, "nnnnpn", "2 3 1 2 1 2"},
    };
    // Traced for "nnppp" on three tracks: 2, 3, back to 2, back to 1, and the last p returns no
    // step, so 1 stays.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        PlayQueue queue = started(c.tracks, 1);
        QStringList played;
        for (const char* step = c.steps; *step; ++step) {
            const auto moved = *step == 'n' ? queue.next(false, noRandom) : queue.previous();
            // A refused move yields no step, yet the current title is still recorded, so it shows
            // as a repeat of the entry before.
            if (moved)
                play(queue, moved);
            played << queue.currentTrack->title.value_or(QString());
            // Neither direction may add or drop tracks.
            EXPECT_EQ(queue.globalTracksArray.size(), c.tracks);
        }
        EXPECT_EQ(played.join(u' ').toStdString(), c.played);
    }

    // Going back puts the track gone back from first in "Playing Next".
    PlayQueue queue = started(5, 1);
    play(queue, queue.next(false, noRandom));
    play(queue, queue.next(false, noRandom));
    play(queue, queue.previous());
    EXPECT_EQ(titles(queue.section(Section::nowPlaying)), numbers({2}));
    EXPECT_EQ(titles(queue.section(Section::playingNext)), numbers({3, 4, 5}));
    EXPECT_EQ(titles(queue.section(Section::recentlyPlayed)), numbers({1}));
    // 4 is the current "2" plus "3", "4" and "5".
    EXPECT_EQ(queue.upcomingCount, 4);
}

TEST(PlayQueue, ShuffleNeverDrawsFromRecentlyPlayed) {
    PlayQueue queue = started(6, 1);
    int low = -1;
    int high = -1;
    // Always returns the top of the offered range, so each draw takes the furthest eligible track;
    // a range one too long would reach Recently Played first.
    const PlayQueue::RandomSource lastOfRange = [&](int l, int h) {
        low = l;
        high = h;
        return h;
    };
    // Eight draws over six tracks run past the end of a pass.
    for (int i = 0; i < 8; ++i) {
        const auto step = queue.next(true, lastOfRange);
        ASSERT_TRUE(step);
        // The range ends where "Recently Played" begins once the current track has moved there.
        EXPECT_EQ(low, 0);
        // max keeps the expected bound from going negative.
        EXPECT_EQ(high, std::max(queue.upcomingCount - 1, 0));
        EXPECT_FALSE(queue.section(Section::recentlyPlayed).contains(step->track))
            << "drew " << step->track->title->toStdString() << " from Recently Played";
        play(queue, step);
    }
}

TEST(PlayQueue, QueueScreenTapsRearrangeThePass) {
    PlayQueue queue = started(5, 1); // [1,2,3,4,5], 5 to come
    // Tapping the third of "Playing Next" skips 2 and 3 to the end of "Playing Next".
    const TrackRef tapped = queue.tapPlayingNext(2);
    ASSERT_TRUE(tapped);
    EXPECT_EQ(tapped->title, QStringLiteral("4"));
    EXPECT_EQ(titles(queue.globalTracksArray), numbers({4, 5, 2, 3, 1}));
    EXPECT_EQ(queue.upcomingCount, 4);
    EXPECT_EQ(titles(queue.section(Section::recentlyPlayed)), numbers({1}));
    // Tapping in "Recently Played" plays it without counting a play of the pass.
    const TrackRef again = queue.tapRecentlyPlayed(0);
    EXPECT_EQ(again->title, QStringLiteral("1"));
    // "1" comes to the front and the old current "4" goes to the back; the count stays 4
    // (1,5,2,3).
    EXPECT_EQ(titles(queue.globalTracksArray), numbers({1, 5, 2, 3, 4}));
    EXPECT_EQ(queue.upcomingCount, 4);
}

TEST(PlayQueue, RemovingRows) {
    {
        PlayQueue queue = started(4, 1);
        // Rows are 1-based positions in globalTracksArray; row 1 is the current track, so it
        // survives and the indicator reports it.
        const auto removal = queue.removeRows({1, 2, 3, 4});
        EXPECT_EQ(removal.indicator, QStringLiteral("Currently playing song can not be removed."));
        EXPECT_EQ(removal.title, QStringLiteral("Playlist (1)"));
        EXPECT_EQ(titles(queue.globalTracksArray), numbers({1}));
        EXPECT_EQ(queue.upcomingCount, 1);
    }
    {
        PlayQueue queue = started(5, 1);
        play(queue, queue.next(false, noRandom)); // [2,3,4,5,1], 4 to come
        // On [2,3,4,5,1], rows 1, 3 and 5 are "2" (current, kept), "4" from Playing Next and "1"
        // from Recently Played.
        const auto removal = queue.removeRows({1, 3, 5});
        EXPECT_EQ(removal.indicator, QStringLiteral("Currently playing song can not be deleted."));
        EXPECT_EQ(titles(queue.globalTracksArray), numbers({2, 3, 5}));
        EXPECT_EQ(queue.upcomingCount, 3) << "only the removed upcoming entry counts";
    }
}

TEST(PlayQueue, DragAndDrop) {
    PlayQueue queue = started(5, 1);
    play(queue, queue.next(false, noRandom)); // [2,3,4,5,1], 4 to come
    // Playing Next is 3,4,5; moving index 0 to index 2 gives 4,5,3 while "2" stays current.
    EXPECT_FALSE(queue.move(Section::playingNext, 0, Section::playingNext, 2).refused);
    EXPECT_EQ(titles(queue.globalTracksArray), numbers({2, 4, 5, 3, 1}));

    // Dropping "5" onto Now Playing plays it and sends "2" to the back, leaving 5,4,3 upcoming.
    const auto dropped = queue.move(Section::playingNext, 1, Section::nowPlaying, 0);
    ASSERT_TRUE(dropped.play);
    EXPECT_EQ(dropped.play->title, QStringLiteral("5"));
    EXPECT_EQ(titles(queue.globalTracksArray), numbers({5, 4, 3, 1, 2}));
    EXPECT_EQ(queue.upcomingCount, 3);

    // Moving the current "5" to index 1 of Playing Next gives 4,5,3, and the new head "4" is
    // played.
    const auto back = queue.move(Section::nowPlaying, 0, Section::playingNext, 1);
    EXPECT_EQ(back.play->title, QStringLiteral("4"));
    EXPECT_EQ(titles(queue.globalTracksArray), numbers({4, 5, 3, 1, 2}));

    const QStringList before = titles(queue.globalTracksArray);
    // Drops into Recently Played are refused; comparing with the snapshot shows that a refused
    // move changes nothing.
    EXPECT_TRUE(queue.move(Section::playingNext, 0, Section::recentlyPlayed, 0).refused);
    EXPECT_EQ(titles(queue.globalTracksArray), before);
}

} // namespace
} // namespace tonewell
