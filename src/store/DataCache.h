#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tonewell {

/// A memory-and-disk cache of answers (the radio directory's), one file per key under
/// `cachePath()`. An entry older than `maxCachePeriodInSecond` is expired: never returned, and
/// removed by `cleanExpiredDiskCache`.
///
/// Safe from any thread. Disk work runs on one serial worker thread of the instance: writes are
/// queued and return at once, reads wait for the worker, so a read sees every write issued
/// before it. Destroying the cache finishes the queued writes first.
class DataCache {
public:
    /// Time source for entry ages, called from any thread; UTC.
    using Clock = std::function<QDateTime()>;

    static inline const QString prefix = QStringLiteral("org.tonewell");
    static inline const QString defaultName = QStringLiteral("default");
    static constexpr qint64 maxCachePeriodInSecond = 604800;

    /// Keeps its files in `cacheRoot`/<prefix>.cache.<name>, created when missing.
    DataCache(QString name, const QString& cacheRoot, Clock clock = {});
    ~DataCache();
    DataCache(const DataCache&) = delete;
    DataCache& operator=(const DataCache&) = delete;

    const QString& name() const { return m_name; }
    const QString& cachePath() const { return m_cachePath; }

    /// Total size in bytes the cleaning pass trims the disk folder to, oldest files first;
    /// 0 (the default) is no limit.
    qint64 maxDiskCacheSize() const;
    void setMaxDiskCacheSize(qint64 bytes);

    /// Stores `value` as its JSON text.
    void storeJson(const QString& key, const QJsonValue& value);
    void storeData(const QString& key, const QByteArray& data);

    /// The entry for `key`; absent when missing or expired.
    std::optional<QByteArray> data(const QString& key);
    /// The entry for `key` read as JSON; absent when missing, expired or not JSON.
    std::optional<QJsonValue> jsonValue(const QString& key);

    /// Removes the expired files (then the oldest ones while over `maxDiskCacheSize`). Waits
    /// for the worker.
    void cleanExpiredDiskCache();

private:
    struct Private;

    QString m_name;
    QString m_cachePath;
    std::unique_ptr<Private> m_d;
};

} // namespace tonewell
