#pragma once

#include "playback/PlayQueue.h"

#include <QObject>
#include <QString>
#include <set>

namespace tonewell {

class PlayerViewController;

/// The queue screen: the three sections of the app-wide queue, taps that play from it, an
/// editing mode whose selection can be removed, and drag and drop. Main thread.
class QueueScreen : public QObject {
    Q_OBJECT
public:
    explicit QueueScreen(PlayerViewController& player, QObject* parent = nullptr);

    static constexpr int sectionCount = 3;
    static QString titleForSection(PlayQueue::Section section) {
        return PlayQueue::sectionTitle(section);
    }
    QList<TrackRef> rows(PlayQueue::Section section) const;
    /// The screen's title; "Playlist (" count ")" once a removal of every row has set it.
    QString title() const { return m_title; }

    /// A tap outside editing plays the row; while editing it toggles the row's selection.
    void tap(PlayQueue::Section section, int row);

    bool isEditing() const { return m_editing; }
    void setEditing(bool editing);
    bool isSelected(PlayQueue::Section section, int row) const;
    /// Removes the selected rows; returns the indicator text to show (empty when none).
    QString removeSelected();

    /// False when the drop is refused (the list reloads unchanged).
    bool drop(PlayQueue::Section fromSection, int fromRow, PlayQueue::Section toSection, int toRow);

Q_SIGNALS:
    void reloadRequested();
    void indicatorMessage(const QString& text);

private:
    int positionOf(PlayQueue::Section section, int row) const; ///< counted from 1

    PlayerViewController& m_player;
    bool m_editing = false;
    std::set<int> m_selection; // positions counted from 1
    QString m_title;
};

} // namespace tonewell
