#include "playback/PlayQueue.h"

#include <algorithm>

namespace tonewell {

QString PlayQueue::sectionTitle(Section section) {
    switch (section) {
    case Section::nowPlaying:
        return QStringLiteral("Now Playing");
    case Section::playingNext:
        return QStringLiteral("Playing Next");
    case Section::recentlyPlayed:
        return QStringLiteral("Recently Played");
    }
    return {};
}

int PlayQueue::positionOf(const TrackRef& track) const {
    for (int i = 0; i < count(); ++i) {
        if (globalTracksArray[i] == track)
            return i;
    }
    return -1;
}

bool PlayQueue::place(const TrackRef& track, bool resetPass, bool rotate) {
    currentIndex = positionOf(track);
    if (currentIndex >= count())
        return false;
    if (currentIndex >= 1 && rotate) {
        QList<TrackRef> rotated = globalTracksArray.mid(currentIndex);
        rotated += globalTracksArray.mid(0, currentIndex);
        globalTracksArray = rotated;
        currentIndex = 0;
    }
    if (resetPass) {
        currentIndex = 0;
        firstUpcomingIndex = 1;
        upcomingCount = count();
    }
    currentTrack = track;
    return true;
}

std::optional<PlayQueue::Step> PlayQueue::next(bool shuffle, const RandomSource& random) {
    const int old = upcomingCount;
    if (upcomingCount != firstUpcomingIndex)
        upcomingCount = upcomingCount == -1 ? count() - 1 : upcomingCount - 1;
    int target = currentIndex;
    if (shuffle && random)
        target = random(firstUpcomingIndex - 1, std::max(upcomingCount - 1, 0));
    if (currentIndex >= 0 && currentIndex < count())
        globalTracksArray.append(globalTracksArray.takeAt(currentIndex));
    if (target < 0 || target >= count())
        return std::nullopt;
    return Step{globalTracksArray[target], old == firstUpcomingIndex};
}

std::optional<PlayQueue::Step> PlayQueue::previous() {
    if (!isPreviousEnabled() || currentIndex < 0 || currentIndex >= count() || upcomingCount < 1)
        return std::nullopt;
    // The most recently played track plays again and the playing one goes back to the head of
    // "Playing Next", so the pass grows by one and the next step returns to it.
    const TrackRef playing = globalTracksArray.takeAt(currentIndex);
    const TrackRef recent = globalTracksArray.takeLast();
    const qsizetype at = std::min<qsizetype>(currentIndex, globalTracksArray.size());
    globalTracksArray.insert(at, playing);
    globalTracksArray.insert(at, recent);
    ++upcomingCount;
    return Step{recent, false};
}

void PlayQueue::restartPass() {
    currentIndex = 0;
    firstUpcomingIndex = 1;
    upcomingCount = count() + 1;
}

int PlayQueue::sectionStart(Section s) const {
    switch (s) {
    case Section::nowPlaying:
        return 0;
    case Section::playingNext:
        return std::min(1, count());
    case Section::recentlyPlayed:
        return sectionEnd(Section::playingNext);
    }
    return 0;
}

int PlayQueue::sectionEnd(Section s) const {
    const bool passKnown = upcomingCount != -1 && upcomingCount < count();
    switch (s) {
    case Section::nowPlaying:
        return std::min(1, count());
    case Section::playingNext:
        return passKnown ? std::max(upcomingCount, sectionStart(Section::playingNext)) : count();
    case Section::recentlyPlayed:
        return count();
    }
    return 0;
}

QList<TrackRef> PlayQueue::section(Section s) const {
    return globalTracksArray.mid(sectionStart(s), sectionEnd(s) - sectionStart(s));
}

TrackRef PlayQueue::playFromQueue(int position, bool countsAsPlayed) {
    if (position <= 0 || position >= count())
        return nullptr;
    const TrackRef played = globalTracksArray.takeAt(position);
    const TrackRef previous = globalTracksArray.takeAt(0);
    globalTracksArray.insert(0, played);
    globalTracksArray.append(previous);
    currentIndex = 0;
    currentTrack = played;
    if (countsAsPlayed)
        --upcomingCount;
    return played;
}

TrackRef PlayQueue::tapRecentlyPlayed(int row) {
    const int position = sectionStart(Section::recentlyPlayed) + row;
    if (row < 0 || position >= count())
        return nullptr;
    return playFromQueue(position, false);
}

TrackRef PlayQueue::tapPlayingNext(int row) {
    int position = 1 + row;
    if (row < 0 || position >= sectionEnd(Section::playingNext))
        return nullptr;
    if (position >= 2) {
        // The tracks skipped over go to the end of "Playing Next", in their order.
        const int end = sectionEnd(Section::playingNext) - (position - 1);
        const QList<TrackRef> skipped = globalTracksArray.mid(1, position - 1);
        globalTracksArray.remove(1, position - 1);
        for (int i = 0; i < skipped.size(); ++i)
            globalTracksArray.insert(end + i, skipped[i]);
        position = 1;
    }
    return playFromQueue(position, true);
}

PlayQueue::Removal PlayQueue::removeRows(const std::set<int>& positions) {
    if (positions.empty() || count() == 0)
        return {};
    if (static_cast<int>(positions.size()) >= count()) {
        globalTracksArray.resize(1);
        currentIndex = 0;
        upcomingCount = 1;
        return {QStringLiteral("Currently playing song can not be removed."),
                QStringLiteral("Playlist (%1)").arg(count())};
    }
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        const int q = *it;
        if (q == 1)
            return {QStringLiteral("Currently playing song can not be deleted."), {}};
        if (q < 1 || q > count())
            continue;
        globalTracksArray.removeAt(q - 1);
        if (q > 1 && q <= upcomingCount)
            --upcomingCount;
    }
    return {};
}

PlayQueue::Drop PlayQueue::move(Section from, int fromRow, Section to, int toRow) {
    const int fromPosition = sectionStart(from) + fromRow;
    if (fromRow < 0 || toRow < 0 || fromPosition >= sectionEnd(from))
        return {nullptr, true};
    if (from == to && from != Section::nowPlaying) {
        const int toPosition = std::min(sectionStart(to) + toRow, sectionEnd(to) - 1);
        globalTracksArray.move(fromPosition, toPosition);
        return {};
    }
    if (from == Section::playingNext && to == Section::nowPlaying) {
        const TrackRef dropped = globalTracksArray.takeAt(fromPosition);
        globalTracksArray.append(globalTracksArray.takeAt(0));
        globalTracksArray.insert(0, dropped);
        --upcomingCount;
        currentIndex = 0;
        return {dropped, false};
    }
    if (from == Section::nowPlaying && to == Section::playingNext) {
        const TrackRef playing = globalTracksArray.takeAt(0);
        globalTracksArray.insert(std::min<qsizetype>(toRow, globalTracksArray.size()), playing);
        currentIndex = 0;
        return {globalTracksArray[0], false};
    }
    // Any other crossing, among them every drop into "Recently Played", would break the pass.
    return {nullptr, true};
}

void PlayQueue::clear() {
    globalTracksArray.clear();
    currentIndex = -1;
    currentTrack = nullptr;
}

} // namespace tonewell
