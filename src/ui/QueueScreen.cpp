#include "ui/QueueScreen.h"

#include "playback/PlayerViewController.h"

namespace tonewell {

QueueScreen::QueueScreen(PlayerViewController& player, QObject* parent)
    : QObject(parent)
    , m_player(player) {
}

QList<TrackRef> QueueScreen::rows(PlayQueue::Section section) const {
    return m_player.queue().section(section);
}

int QueueScreen::positionOf(PlayQueue::Section section, int row) const {
    int position = 1;
    for (auto s : {PlayQueue::Section::nowPlaying, PlayQueue::Section::playingNext}) {
        if (s == section)
            break;
        position += static_cast<int>(rows(s).size());
    }
    return position + row;
}

void QueueScreen::tap(PlayQueue::Section section, int row) {
    if (m_editing) {
        const int position = positionOf(section, row);
        if (!m_selection.erase(position))
            m_selection.insert(position);
        return;
    }
    if (section == PlayQueue::Section::playingNext)
        m_player.tapPlayingNext(row);
    else if (section == PlayQueue::Section::recentlyPlayed)
        m_player.tapRecentlyPlayed(row);
    Q_EMIT reloadRequested();
}

void QueueScreen::setEditing(bool editing) {
    m_editing = editing;
    m_selection.clear();
}

bool QueueScreen::isSelected(PlayQueue::Section section, int row) const {
    return m_selection.count(positionOf(section, row)) > 0;
}

QString QueueScreen::removeSelected() {
    const PlayQueue::Removal removal = m_player.removeRows(m_selection);
    m_selection.clear();
    if (!removal.title.isEmpty())
        m_title = removal.title;
    if (!removal.indicator.isEmpty())
        Q_EMIT indicatorMessage(removal.indicator);
    Q_EMIT reloadRequested();
    return removal.indicator;
}

bool QueueScreen::drop(PlayQueue::Section fromSection, int fromRow, PlayQueue::Section toSection,
                       int toRow) {
    const bool moved = m_player.moveRow(fromSection, fromRow, toSection, toRow);
    Q_EMIT reloadRequested();
    return moved;
}

} // namespace tonewell
