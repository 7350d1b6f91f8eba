/*
 * Builds the Downloads list's rows from the download manager's listing: one row per finished file
 * and one per download still under way. refresh rebuilds every row and stats each file for its
 * size and modification time. A known duration is carried over only while both are unchanged, and
 * rows still without one start a background read through readSeconds. Progress reports update the
 * matching pending row in place. The folder path is taken once, at construction.
 */
#include "ui/MusicFolderModel.h"

#include "import/DownloadManager.h"
#include "platform/audio/file/AudioFile.h"
#include "platform/files/FileName.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <sys/stat.h>

namespace tonewell {

MusicFolderModel::MusicFolderModel(DownloadManager& downloads, QObject* parent)
    : RowListModel(parent)
    , m_downloads(downloads)
    , m_folder(downloads.localPath()) {
    // countChanged follows only row insertions and removals; a row replaced in place leaves it
    // alone.
    const auto changed = [this] { Q_EMIT countChanged(); };
    connect(this, &QAbstractItemModel::rowsInserted, this, changed);
    connect(this, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(&downloads, &DownloadManager::contentChanged, this, &MusicFolderModel::refresh);
    connect(&downloads, &DownloadManager::progressChanged, this, &MusicFolderModel::showProgress);
    refresh();
}

QString MusicFolderModel::nameAt(int row) const {
    const MusicFileRow* found = rowAt(index(row));
    return found ? found->name : QString();
}

bool MusicFolderModel::isPendingAt(int row) const {
    const MusicFileRow* found = rowAt(index(row));
    return found && found->pending;
}

void MusicFolderModel::showProgress(const QString& name, double fraction) {
    // Only a pending row with that name takes the fraction. A finished file with the same name is
    // skipped, and a name with no row is ignored.
    for (qsizetype i = 0; i < rows().size(); ++i)
        if (rows()[i].pending && rows()[i].name == name) {
            MusicFileRow row = rows()[i];
            row.progress = fraction;
            replaceRow(i, row);
            return;
        }
}

QVariant MusicFolderModel::data(const QModelIndex& index, int role) const {
    const MusicFileRow* row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case FileNameRole:
        return row->name;
    case DurationTextRole:
        // The optional is tested for presence, not zero. A file read as 0 seconds therefore shows
        // " 0: 0", and only a row not yet read shows nothing.
        return row->seconds ? durationText(*row->seconds) : QString();
    case SizeTextRole:
        return row->pending ? QString() : sizeText(row->size);
    case TitleRole:
        return titleText(row->name);
    case PendingRole:
        return row->pending;
    case ProgressRole:
        // An unknown length is stored as -1. The bar gets 0 and IndeterminateRole reports that
        // case.
        return std::max(0.0, row->progress);
    case IndeterminateRole:
        return row->pending && row->progress < 0;
    default:
        return {};
    }
}

QHash<int, QByteArray> MusicFolderModel::roleNames() const {
    return {{FileNameRole, "fileName"},
            {DurationTextRole, "durationText"},
            {SizeTextRole, "size"},
            {TitleRole, "title"},
            {PendingRole, "pending"},
            {ProgressRole, "progress"},
            {IndeterminateRole, "indeterminate"}};
}

QString MusicFolderModel::titleText(const QString& fileName) {
    // Only the last extension goes: "Live.2019.mp3" is "Live.2019".
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // dot > 0 keeps a name whose only dot comes first, such as ".hidden", whole.
    return dot > 0 ? fileName.left(dot) : fileName;
}

QString MusicFolderModel::durationText(long long seconds) {
    const auto padded = [](long long v) {
        // Each part is padded to two characters with a space, not a zero: 65 seconds gives " 1:
        // 5".
        return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char(' '));
    };
    if (seconds < 3600)
        return padded(seconds / 60) + u':' + padded(seconds % 60);
    // From an hour on the hours are unpadded: 3725 seconds gives "1: 2: 5".
    return QString::number(seconds / 3600) + u':' + padded(seconds % 3600 / 60) + u':' +
           padded(seconds % 60);
}

QString MusicFolderModel::sizeText(qint64 bytes) {
    // A megabyte here is 1024 × 1024 bytes: 1572864 bytes gives "1.50mb".
    return QString::asprintf("%.2fmb", double(bytes) / 1024.0 / 1024.0);
}

long long MusicFolderModel::readSeconds(const QString& path) {
    AudioError error;
    const auto file = AudioFile::open(FileName::encodeToStd(path), &error);
    // A file that fails to open, or reports no positive sample rate, yields 0 instead of a
    // division by zero.
    if (!file || file->processingFormat().sampleRate <= 0)
        return 0;
    // The length over the sample rate, truncated: 441000 at 44100 gives 10.
    return static_cast<long long>(double(file->length()) / file->processingFormat().sampleRate);
}

void MusicFolderModel::refresh() {
    QList<MusicFileRow> fresh;
    for (const TrackRef& track : m_downloads.directoryContent()) {
        const QString name = track->title.value_or(QString());
        if (DownloadManager::isPending(track)) {
            MusicFileRow row;
            // The leading "/" keeps a download from matching a file of the same name in the
            // duration carry-over and in m_reading.
            row.key = u'/' + name;
            row.name = name;
            row.pending = true;
            row.progress = m_downloads.progress(name);
            fresh << row;
            continue;
        }
        struct stat info {};
        if (::stat(FileName::encode(m_folder + u'/' + name).constData(), &info) != 0)
            continue; // gone since the listing
        MusicFileRow row;
        row.key = name;
        row.name = name;
        row.size = qint64(info.st_size);
        // Nanoseconds, so a rewrite within the same second still counts as a change.
        row.modifiedNs = qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
        const auto shown = std::find_if(rows().begin(), rows().end(),
                                        [&](const MusicFileRow& r) { return r.key == name; });
        // An unchanged file keeps the duration read for it.
        if (shown != rows().end() && shown->size == row.size && shown->modifiedNs == row.modifiedNs)
            row.seconds = shown->seconds;
        fresh << row;
    }
    // Reads start only after setRows, so each finished read can find its row among the new ones.
    setRows(fresh);
    for (const MusicFileRow& row : rows())
        if (!row.seconds && !row.pending)
            readDuration(row);
}

void MusicFolderModel::readDuration(const MusicFileRow& row) {
    const std::pair<qint64, qint64> stamp{row.size, row.modifiedNs};
    // A read already running for the same size and time is not started twice. A changed file
    // starts a new read that overwrites the stamp.
    if (const auto reading = m_reading.constFind(row.key);
        reading != m_reading.cend() && *reading == stamp)
        return;
    m_reading.insert(row.key, stamp);
    auto* watcher = new QFutureWatcher<long long>(this);
    connect(watcher, &QFutureWatcher<long long>::finished, this,
            [this, watcher, name = row.key, stamp] {
                watcher->deleteLater();
                // Only the read whose stamp is still recorded clears it. An older read finishing
                // late leaves the newer read's entry in place.
                if (const auto reading = m_reading.constFind(name);
                    reading != m_reading.cend() && *reading == stamp)
                    m_reading.remove(name);
                for (qsizetype i = 0; i < rows().size(); ++i) {
                    // A file changed while it was read waits for the read of its new state.
                    if (rows()[i].key != name || rows()[i].size != stamp.first ||
                        rows()[i].modifiedNs != stamp.second)
                        continue;
                    MusicFileRow done = rows()[i];
                    done.seconds = watcher->result();
                    replaceRow(i, done);
                }
            });
    // readSeconds runs on the global thread pool. The path is built from the key, which for a file
    // row is its name.
    watcher->setFuture(QtConcurrent::run(readSeconds, m_folder + u'/' + row.key));
}

} // namespace tonewell
