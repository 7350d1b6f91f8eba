/*
 * Shows the player page's queue as one flat list model. reload copies the now-playing,
 * playing-next and recently-played sections, in that order, into rows that keep their section and
 * their row within it. It runs again whenever the player page reports a change of buttons or
 * current track. Each row has a position counted from 1 across the whole list, and the editing
 * selection stores these positions. Taps, removals and drops go to the player page.
 */
#include "ui/QueueScreen.h"

#include "playback/PlayerPage.h"

namespace tonewell {

namespace {

// Fixes both the list order of the sections and the numbers 0, 1 and 2 that dropRow accepts.
constexpr PlayQueue::Section kSections[] = {PlayQueue::Section::nowPlaying,
                                            PlayQueue::Section::playingNext,
                                            PlayQueue::Section::recentlyPlayed};

std::optional<PlayQueue::Section> sectionFromNumber(int number) {
    if (number < 0 || number >= QueueScreen::sectionCount)
        return std::nullopt;
    return kSections[number];
}

} // namespace

QueueScreen::QueueScreen(PlayerPage& player, QObject* parent)
    : QAbstractListModel(parent)
    , m_player(player) {
    // Every change of the queue goes through the player page, which reports it with these.
    connect(&m_player, &PlayerPage::buttonsChanged, this, &QueueScreen::reload);
    connect(&m_player, &PlayerPage::currentTrackChanged, this, &QueueScreen::reload);
    reload();
}

QList<TrackRef> QueueScreen::rows(PlayQueue::Section section) const {
    return m_player.queue().section(section);
}

// Rebuilt in full, but the model is reset only when the rows differ from those shown.
void QueueScreen::reload() {
    std::vector<Row> rows;
    for (auto section : kSections) {
        const QList<TrackRef> tracks = m_player.queue().section(section);
        for (int i = 0; i < tracks.size(); ++i)
            rows.push_back({section, i, tracks[i]});
    }
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Adds the sizes of the sections before this one. With one now-playing row and three playing-next
// rows, recently played row 0 is position 1+1+3+0 = 5, which is list index 4.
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
        // erase returns 0 for a position that is not selected, and only then is it inserted, so
        // each tap toggles.
        if (!m_selection.erase(position))
            m_selection.insert(position);
        if (position >= 1 && position <= static_cast<int>(m_rows.size())) {
            const QModelIndex changed = index(position - 1);
            Q_EMIT dataChanged(changed, changed, {SelectedRole});
        }
        Q_EMIT selectionChanged();
        return;
    }
    // Outside editing, a now-playing row does nothing.
    if (section == PlayQueue::Section::playingNext)
        m_player.tapPlayingNext(row);
    else if (section == PlayQueue::Section::recentlyPlayed)
        m_player.tapRecentlyPlayed(row);
}

void QueueScreen::tapAt(int index) {
    if (index >= 0 && index < static_cast<int>(m_rows.size()))
        tap(m_rows[index].section, m_rows[index].row);
}

void QueueScreen::setEditing(bool editing) {
    // Cleared even when the mode stays the same, so setting the current mode still empties the
    // selection.
    clearSelection();
    if (m_editing == editing)
        return;
    m_editing = editing;
    Q_EMIT editingChanged(editing);
}

void QueueScreen::clearSelection() {
    if (m_selection.empty())
        return;
    m_selection.clear();
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1), {SelectedRole});
    Q_EMIT selectionChanged();
}

bool QueueScreen::isSelected(PlayQueue::Section section, int row) const {
    return m_selection.count(positionOf(section, row)) > 0;
}

QString QueueScreen::removeSelected() {
    // Emptied before removeRows runs, so selectionCount already reads zero when selectionChanged
    // fires.
    const std::set<int> selection = std::exchange(m_selection, {});
    const PlayQueue::Removal removal = m_player.removeRows(selection);
    Q_EMIT selectionChanged();
    // An empty title, or the same one, leaves the title as it was.
    if (!removal.title.isEmpty() && removal.title != m_title) {
        m_title = removal.title;
        Q_EMIT titleChanged();
    }
    if (!removal.indicator.isEmpty())
        Q_EMIT indicatorMessage(removal.indicator);
    return removal.indicator;
}

bool QueueScreen::drop(PlayQueue::Section fromSection, int fromRow, PlayQueue::Section toSection,
                       int toRow) {
    const bool moved = m_player.moveRow(fromSection, fromRow, toSection, toRow);
    // A refused drop puts the dragged row back where it was.
    if (!moved) {
        // A reset with unchanged rows makes the view redraw every row from the model.
        beginResetModel();
        endResetModel();
    }
    return moved;
}

bool QueueScreen::dropRow(int fromSection, int fromRow, int toSection, int toRow) {
    const auto from = sectionFromNumber(fromSection);
    const auto to = sectionFromNumber(toSection);
    return from && to && drop(*from, fromRow, *to, toRow);
}

int QueueScreen::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant QueueScreen::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return row.track->title.value_or(QString());
    case ArtistRole:
        return row.track->artistName.value_or(QString());
    case SectionRole:
        return PlayQueue::sectionTitle(row.section);
    case SectionIndexRole:
        return static_cast<int>(row.section);
    case RowRole:
        return row.row;
    case SelectedRole:
        // Positions count from 1, so list index 0 is position 1.
        return m_selection.count(index.row() + 1) > 0;
    default:
        return {};
    }
}

QHash<int, QByteArray> QueueScreen::roleNames() const {
    return {{TitleRole, "title"},     {ArtistRole, "artist"},
            {SectionRole, "section"}, {SectionIndexRole, "sectionIndex"},
            {RowRole, "row"},         {SelectedRole, "selected"}};
}

} // namespace tonewell
