#pragma once

#include "ui/RowListModel.h"

#include <QHash>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace tonewell {

class DownloadManager;

/// One row of the Downloads list: a file of "Music", or a download still on its way.
struct MusicFileRow {
    QString key; ///< the file's name; "/" and the name for a download (no file name has "/")
    QString name;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    std::optional<long long> seconds; ///< whole seconds of audio, once read
    bool pending = false;
    double progress = 0; ///< a download's bar, 0..1; -1 while its length is unknown
    bool operator==(const MusicFileRow&) const = default;
};

/// The Downloads list's rows: the download manager's tracks, the files of "Music" sorted by
/// name and then the queued downloads with their progress. `refresh` also picks up a file
/// rewritten in place. A file's duration is read in the background and arrives as a change of
/// its row. Main thread; the manager must outlive it.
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
        PendingRole,
        ProgressRole,      ///< 0..1
        IndeterminateRole, ///< the download's length is unknown
    };
    Q_ENUM(Role)

    explicit MusicFolderModel(DownloadManager& downloads, QObject* parent = nullptr);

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

    /// Takes the manager's tracks again.
    Q_INVOKABLE void refresh();
    /// The file or download at `row`; empty for a row that is not there.
    QString nameAt(int row) const;
    bool isPendingAt(int row) const;

Q_SIGNALS:
    void countChanged();

private:
    void readDuration(const MusicFileRow& row);
    void showProgress(const QString& name, double fraction);

    DownloadManager& m_downloads;
    QString m_folder;
    /// Reads under way, by file name, with the size and time of the file they read.
    QHash<QString, std::pair<qint64, qint64>> m_reading;
};

} // namespace tonewell
