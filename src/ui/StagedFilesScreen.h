#pragma once

#include "ui/RowListModel.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace tonewell {

/// One row of the staged files: a sub-folder (section 0) or an audio file (section 1).
struct StagedFileRow {
    QString key; ///< section and name
    QString name;
    int section = 0;
    bool ticked = false;

    bool operator==(const StagedFileRow&) const = default;
};

/// The staged-files screen: the staging folder's sub-folders and audio files, ticked for moving
/// into the music folder. Main thread.
class StagedFilesScreen : public RowListModel<StagedFileRow> {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int tickedCount READ tickedCount NOTIFY tickedChanged)
    /// Every file is ticked: the button reads "Deselect All".
    Q_PROPERTY(bool allTicked READ allTicked NOTIFY tickedChanged)
    /// The alert whose OK closes the screen.
    Q_PROPERTY(QString addedAlert READ addedAlert CONSTANT)
public:
    enum Role { NameRole = Qt::UserRole + 1, SectionRole, IconRole, TickedRole, IsFolderRole };

    /// `addedToDownloads` is told each name that moved, to append its placeholder track.
    StagedFilesScreen(QString stagingFolder, QString musicFolder,
                      std::function<void(const QString&)> addedToDownloads = {},
                      QObject* parent = nullptr);

    QString title() const { return QStringLiteral("Wi-Fi Sync"); }
    int count() const { return rowCount(); }
    int tickedCount() const;
    bool allTicked() const;
    QString addedAlert() const;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    /// Reads the staging folder again (the screen is shown).
    Q_INVOKABLE void reload();
    /// A tap on a file's row ticks or unticks it; folders are not moved.
    Q_INVOKABLE void toggle(int row);
    /// Select All, or Deselect All when every file is ticked.
    Q_INVOKABLE void toggleAll();
    /// The Move button: moves the ticked files and returns the alerts to show, in order; the
    /// OK of "Added to Downloads." closes the screen.
    Q_INVOKABLE QStringList move();

Q_SIGNALS:
    void countChanged();
    void tickedChanged();

private:
    void setRowsAndTell(const QList<StagedFileRow>& rows);

    QString m_stagingFolder;
    QString m_musicFolder;
    std::function<void(const QString&)> m_addedToDownloads;
};

} // namespace tonewell
