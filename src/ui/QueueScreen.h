#pragma once

#include "playback/PlayQueue.h"

#include <QAbstractListModel>
#include <QString>
#include <set>
#include <vector>

namespace tonewell {

class PlayerPage;

/// The queue screen: the three sections of the app-wide queue as one list (each row knows its
/// section, for section headers), taps that play from it, an editing mode whose selection can be
/// removed, and drag and drop. The rows follow every change of the queue. Main thread.
class QueueScreen : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(bool editing READ isEditing WRITE setEditing NOTIFY editingChanged)
    Q_PROPERTY(int selectionCount READ selectionCount NOTIFY selectionChanged)
public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        ArtistRole,
        SectionRole,      ///< the section's title: "Now Playing", "Playing Next", "Recently Played"
        SectionIndexRole, ///< 0, 1, 2 as PlayQueue::Section
        RowRole,          ///< the row within its section
        SelectedRole,
    };
    Q_ENUM(Role)

    explicit QueueScreen(PlayerPage& player, QObject* parent = nullptr);

    static constexpr int sectionCount = 3;
    static QString titleForSection(PlayQueue::Section section) {
        return PlayQueue::sectionTitle(section);
    }
    QList<TrackRef> rows(PlayQueue::Section section) const;
    /// The screen's title; "Playlist (" count ")" once a removal of every row has set it.
    QString title() const { return m_title; }

    /// A tap outside editing plays the row; while editing it toggles the row's selection.
    void tap(PlayQueue::Section section, int row);
    /// tap() for a row of the list.
    Q_INVOKABLE void tapAt(int index);

    bool isEditing() const { return m_editing; }
    void setEditing(bool editing);
    bool isSelected(PlayQueue::Section section, int row) const;
    int selectionCount() const { return static_cast<int>(m_selection.size()); }
    /// Removes the selected rows; returns the indicator text to show (empty when none).
    Q_INVOKABLE QString removeSelected();

    /// False when the drop is refused (the list reloads unchanged).
    bool drop(PlayQueue::Section fromSection, int fromRow, PlayQueue::Section toSection, int toRow);
    /// drop() with sections as numbers (0 now playing, 1 playing next, 2 recently played).
    Q_INVOKABLE bool dropRow(int fromSection, int fromRow, int toSection, int toRow);

    // QAbstractListModel
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void titleChanged();
    void editingChanged(bool editing);
    void selectionChanged();
    void indicatorMessage(const QString& text);

private:
    struct Row {
        PlayQueue::Section section;
        int row;
        TrackRef track;
        bool operator==(const Row&) const = default;
    };

    /// Takes the queue's current sections as the rows, if they differ from those shown.
    void reload();
    int positionOf(PlayQueue::Section section, int row) const; ///< counted from 1
    void clearSelection();

    PlayerPage& m_player;
    std::vector<Row> m_rows;
    bool m_editing = false;
    std::set<int> m_selection; // positions counted from 1
    QString m_title;
};

} // namespace tonewell
