/*
 * Caches byte blobs and JSON values by key, both in a memory cache bounded by bytes and as files
 * in one folder, each file named by the SHA-256 hex of its key; entries expire after
 * maxCachePeriodInSecond. All disk work runs on one worker thread that takes tasks from a queue
 * guarded by a shared mutex. storeData updates memory at once and queues the write, while data()
 * answers from memory or, on a miss, blocks until the worker has read the file. pendingWrites
 * counts queued writes per key, so a read of an older file never replaces newer memory contents.
 * cleanExpiredDiskCache drops expired entries and, with a disk limit set, the oldest files until
 * the total fits.
 */
#include "store/DataCache.h"

#include "store/StoreLog.h"

#include <QCache>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace tonewell {

namespace {

/// Bytes of entries the memory cache holds before it drops the least recently used.
constexpr qsizetype memoryCacheBytes = 32 * 1024 * 1024;

void logLine(const QString& text) {
    qCWarning(lcStore).noquote() << text;
}

// The name is the lowercase hex SHA-256 of the UTF-8 key, so any key gives a 64-character name
// free of path separators.
QString fileNameForKey(const QString& key) {
    return QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

/// A JSON value of any kind (scalars too) as JSON text.
QByteArray encodeJson(const QJsonValue& value) {
    // A QJsonDocument holds only an array or an object, so the value is wrapped in a one-element
    // array and the brackets are cut off: 5 gives "[5]", then "5".
    const auto wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

std::optional<QJsonValue> decodeJson(const QByteArray& text) {
    QJsonParseError error;
    // Reverses encodeJson; text holding other than one value, e.g. "1,2", fails the size check and
    // gives nothing.
    const auto document = QJsonDocument::fromJson('[' + text + ']', &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() ||
        document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

// Sets only the modification time (UTIME_OMIT keeps the access time), so a file's age counts from
// when it was stored; readFile and clean read the stored time back from it.
bool setModificationTime(const QString& path, const QDateTime& time) {
    const auto msecs = time.toMSecsSinceEpoch();
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(msecs / 1000);
    times[1].tv_nsec = static_cast<long>(msecs % 1000) * 1000000L;
    // Integer division truncates toward zero, so a time before the epoch leaves a negative
    // remainder: -1500 ms gives -1 s and -500000000 ns, corrected to -2 s and 500000000 ns.
    if (times[1].tv_nsec < 0) {
        times[1].tv_sec -= 1;
        times[1].tv_nsec += 1000000000L;
    }
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Uses the same local 8-bit encoding that QFile applies to the path.
std::filesystem::path nativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString describe(const std::error_code& error) {
    return QString::fromLocal8Bit(error.message());
}

} // namespace

// State shared between callers' threads and the single worker thread that does all disk work.
struct DataCache::Private {
    struct Entry {
        QByteArray data;
        QDateTime storedAt; ///< UTC, by the cache's clock
    };

    Private(QString path, Clock time)
        : cachePath(std::move(path))
        , clock(std::move(time)) {}

    const QString cachePath;
    const Clock clock;
    // Atomic because callers set it while the worker reads it in clean; 0 means no size limit.
    std::atomic<qint64> maxDiskCacheSize{0};

    // Guards everything below. The worker takes it only between tasks and for memory updates,
    // never while a task touches the disk.
    std::mutex mutex;
    // Cost is the entry's byte count, at least 1; QCache owns the entries and evicts the least
    // recently used ones.
    QCache<QString, Entry> memCache{memoryCacheBytes};
    /// Writes queued or running, per key: a disk read must not put an older value in memory.
    QHash<QString, int> pendingWrites;
    std::condition_variable queueReady;
    std::deque<std::function<void()>> ioQueue;
    bool stopping = false;

    std::thread worker;

    // Age in milliseconds strictly above the period: with a 60 s period an entry exactly 60 s old
    // is still valid, and one 60.001 s old is not.
    bool expired(const QDateTime& storedAt, const QDateTime& now) const {
        return storedAt.msecsTo(now) > maxCachePeriodInSecond * 1000;
    }

    QString filePath(const QString& key) const { return cachePath + u'/' + fileNameForKey(key); }

    // The worker loop: after stopping is set it still drains every queued task, and returns only
    // once the queue is empty.
    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex);
                queueReady.wait(lock, [this] { return stopping || !ioQueue.empty(); });
                if (ioQueue.empty())
                    return;
                task = std::move(ioQueue.front());
                ioQueue.pop_front();
            }
            // Runs without the lock, so callers can store and read memory while disk work goes on.
            task();
        }
    }

    /// Caller holds `mutex`.
    void enqueueLocked(std::function<void()> task) {
        ioQueue.push_back(std::move(task));
        queueReady.notify_one();
    }

    // Queues `function` and blocks until the worker has run it, returning its result. The task
    // lives on this stack and is captured by reference, which holds because the caller waits;
    // called from the worker itself it would wait forever.
    template <typename F> auto runOnWorker(F&& function) -> decltype(function()) {
        std::packaged_task<decltype(function())()> task(std::forward<F>(function));
        auto result = task.get_future();
        {
            std::lock_guard lock(mutex);
            enqueueLocked([&task] { task(); });
        }
        return result.get();
    }

    // Worker thread only, from here on.

    bool ensureFolder() {
        // Also runs before each write, so a folder removed in the meantime is created again.
        if (QFileInfo(cachePath).isDir())
            return true;
        std::error_code error;
        std::filesystem::create_directories(nativePath(cachePath), error);
        // The isDir check also catches a path that exists but is not a folder.
        if (error || !QFileInfo(cachePath).isDir()) {
            logLine(QStringLiteral("DataCache: Error while creating cache folder: ") +
                    (error ? describe(error) : cachePath + QStringLiteral(" is not a folder")));
            return false;
        }
        return true;
    }

    void writeFile(const QString& key, const QByteArray& data, const QDateTime& storedAt) {
        // On failure the write is dropped and only logged; the memory entry still holds the value.
        if (ensureFolder()) {
            const auto path = filePath(key);
            // QSaveFile writes a temporary file and renames it on commit, so a reader sees either
            // the old file or the whole new one.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() ||
                !file.commit())
                logLine(QStringLiteral("DataCache: Error while writing file: ") +
                        file.errorString());
            else
                setModificationTime(path, storedAt);
        }
        // The count drops whether or not the write worked, so a failed write cannot keep reads
        // from refilling memory for good. Example: two stores of one key count 2; the first write
        // leaves 1, and the second removes the key.
        std::lock_guard lock(mutex);
        if (--pendingWrites[key] <= 0)
            pendingWrites.remove(key);
    }

    void removeFile(const QString& path) {
        std::error_code error;
        std::filesystem::remove(nativePath(path), error);
        if (error)
            logLine(QStringLiteral("DataCache: Error while remove file: ") + describe(error));
    }

    std::optional<QByteArray> readFile(const QString& key) {
        const auto path = filePath(key);
        const QFileInfo info(path);
        if (!info.isFile())
            return std::nullopt;
        // The stored time comes from the file's modification time, which writeFile set.
        const auto storedAt = info.lastModified().toUTC();
        // An expired file is deleted by the read that finds it.
        if (expired(storedAt, clock())) {
            removeFile(path);
            return std::nullopt;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const auto data = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return std::nullopt;

        std::lock_guard lock(mutex);
        // Fills memory only when no newer value is there or on its way; the data is returned
        // either way.
        if (!memCache.contains(key) && !pendingWrites.contains(key))
            memCache.insert(key, new Entry{data, storedAt}, std::max<qsizetype>(1, data.size()));
        return data;
    }

    struct FileState {
        QString path;
        QDateTime modified;
        qint64 size;
    };

    // Expires memory entries, then scans the folder: regular files past the period are removed,
    // and with a limit set the oldest remaining files are removed until the total fits.
    void clean() {
        const auto now = clock();
        {
            std::lock_guard lock(mutex);
            for (const auto& key : memCache.keys()) {
                if (expired(memCache.object(key)->storedAt, now))
                    memCache.remove(key);
            }
        }
        if (!QFileInfo(cachePath).isDir())
            return;

        std::error_code error;
        std::filesystem::directory_iterator it(nativePath(cachePath), error);
        if (error) {
            logLine(QStringLiteral("DataCache: Error when clean disk: ") + describe(error));
            return;
        }
        std::vector<FileState> kept;
        std::vector<QString> toRemove;
        for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
            const auto path = QFile::decodeName(QByteArray::fromStdString(it->path().native()));
            const QFileInfo info(path);
            // Folders, special files and symbolic links are left alone.
            if (!info.isFile() || info.isSymLink())
                continue;
            const auto modified = info.lastModified().toUTC();
            if (expired(modified, now))
                toRemove.push_back(path);
            else
                kept.push_back({path, modified, info.size()});
        }
        // An iteration error stops the clean before anything is removed.
        if (error) {
            logLine(QStringLiteral("DataCache: Error while iterating files ") + describe(error));
            return;
        }

        // Oldest first: a limit of 100 with files of 60 bytes (older) and 50 bytes totals 110, so
        // the 60-byte file goes and 50 remain.
        if (const auto limit = maxDiskCacheSize.load(); limit > 0) {
            std::sort(kept.begin(), kept.end(), [](const FileState& a, const FileState& b) {
                return a.modified < b.modified;
            });
            qint64 total = 0;
            for (const auto& file : kept)
                total += file.size;
            for (const auto& file : kept) {
                if (total <= limit)
                    break;
                toRemove.push_back(file.path);
                total -= file.size;
            }
        }

        // Every removal is attempted; only the last error is logged.
        std::error_code removeError;
        for (const auto& path : toRemove) {
            std::error_code one;
            std::filesystem::remove(nativePath(path), one);
            if (one)
                removeError = one;
        }
        if (removeError)
            logLine(QStringLiteral("DataCache: Error while removing files ") +
                    describe(removeError));
    }
};

// The folder is cacheRoot/<prefix>.cache.<name>; when no clock is given, the current UTC time is
// used.
DataCache::DataCache(QString name, const QString& cacheRoot, Clock clock)
    : m_name(std::move(name))
    , m_cachePath(cacheRoot + u'/' + prefix + QStringLiteral(".cache.") + m_name)
    , m_d(std::make_unique<Private>(m_cachePath, clock ? std::move(clock)
                                                       : Clock(&QDateTime::currentDateTimeUtc))) {
    // The worker starts before any task is queued; its first task creates the folder.
    m_d->worker = std::thread([p = m_d.get()] { p->run(); });
    std::lock_guard lock(m_d->mutex);
    m_d->enqueueLocked([p = m_d.get()] { p->ensureFolder(); });
}

// Sets stopping under the lock, then joins: queued writes still run first, so values stored before
// destruction reach the disk.
DataCache::~DataCache() {
    {
        std::lock_guard lock(m_d->mutex);
        m_d->stopping = true;
        m_d->queueReady.notify_one();
    }
    m_d->worker.join();
}

qint64 DataCache::maxDiskCacheSize() const {
    return m_d->maxDiskCacheSize.load();
}

// Negative values are clamped to 0, which turns the limit off.
void DataCache::setMaxDiskCacheSize(qint64 bytes) {
    m_d->maxDiskCacheSize.store(std::max<qint64>(0, bytes));
}

void DataCache::storeJson(const QString& key, const QJsonValue& value) {
    storeData(key, encodeJson(value));
}

void DataCache::storeData(const QString& key, const QByteArray& data) {
    const auto storedAt = m_d->clock();
    // Memory and queue change under one lock, so the last value in memory is the last one
    // written to disk.
    std::lock_guard lock(m_d->mutex);
    m_d->memCache.insert(key, new Private::Entry{data, storedAt},
                         std::max<qsizetype>(1, data.size()));
    // Counted before queueing, so a disk read that races with this write leaves memory alone.
    ++m_d->pendingWrites[key];
    m_d->enqueueLocked([p = m_d.get(), key, data, storedAt] { p->writeFile(key, data, storedAt); });
}

// Answers from memory when the entry is fresh; an expired entry is dropped, and the key is then
// read from disk on the worker while this call blocks.
std::optional<QByteArray> DataCache::data(const QString& key) {
    const auto now = m_d->clock();
    {
        std::lock_guard lock(m_d->mutex);
        if (const auto* entry = m_d->memCache.object(key)) {
            if (!m_d->expired(entry->storedAt, now))
                return entry->data;
            m_d->memCache.remove(key);
        }
    }
    return m_d->runOnWorker([this, &key] { return m_d->readFile(key); });
}

// Gives nothing when the key is missing or the bytes are not a single JSON value.
std::optional<QJsonValue> DataCache::jsonValue(const QString& key) {
    const auto bytes = data(key);
    if (!bytes)
        return std::nullopt;
    return decodeJson(*bytes);
}

// Blocks the caller until the worker has finished cleaning.
void DataCache::cleanExpiredDiskCache() {
    m_d->runOnWorker([this] { m_d->clean(); });
}

} // namespace tonewell
