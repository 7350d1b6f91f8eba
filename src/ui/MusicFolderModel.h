#pragma once

#include "ui/RowListModel.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace tonewell {

class DirectoryManager;

/// One file of "Music" as the Downloads list shows it.
struct MusicFileRow {
    QString key; ///< the file's name
    qint64 size = 0;
    qint64 modifiedNs = 0;
    std::optional<long long> seconds; ///< whole seconds of audio, once read
    bool operator==(const MusicFileRow&) const = default;
};

/// The files in "Music", sorted by name, hidden files left out. A watch on the folder keeps the
/// list current as files come and go; `refresh` also picks up a file rewritten in place. A
/// file's duration is read in the background and arrives as a change of its row. Main thread;
/// the folders must outlive it.
class MusicFolderModel : public RowListModel<MusicFileRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the folders")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        FileNameRole = Qt::UserRole + 1,
        DurationTextRole, ///< empty until the duration is read
        SizeTextRole,
        TitleRole, ///< the name without its extension
    };
    Q_ENUM(Role)

    explicit MusicFolderModel(DirectoryManager& directories, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    /// The Downloads list's title of a file: its name without the extension.
    static QString titleText(const QString& fileName);
    /// The Downloads list's duration: "%2ld:%2ld" below an hour, "%ld:%2ld:%2ld" from an hour on.
    static QString durationText(long long seconds);
    /// The Downloads list's size: megabytes with two decimals and "mb".
    static QString sizeText(qint64 bytes);
    /// Whole seconds of audio in the file at `path`; 0 when it cannot be read. Any thread.
    static long long readSeconds(const QString& path);

    /// Lists the folder again.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void countChanged();

private:
    void readDuration(const MusicFileRow& row);

    DirectoryManager& m_directories;
    QString m_folder;
    QFileSystemWatcher m_watcher;
    /// Reads under way, by file name, with the size and time of the file they read.
    QHash<QString, std::pair<qint64, qint64>> m_reading;
};

} // namespace tonewell
