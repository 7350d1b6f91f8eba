#pragma once

#include "platform/defaults/SettingsFile.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <chrono>
#include <optional>

class QFileSystemWatcher;
class QTimer;

namespace tonewell {

/// The user-defaults store: one flat, typed key-value dictionary kept in a property-list file.
/// Values are property-list types held in QVariant: bool, qint64, double, QString, QByteArray
/// (data), QDateTime (date), QVariantList (array) and QVariantMap (dictionary).
///
/// Several processes may hold the same file. A write takes the lock beside the file, re-reads
/// the file as it is now, applies only the keys this process changed and replaces the file
/// atomically (temporary file, synced, then renamed): a crash or a full disk leaves the old or
/// the new file, never a broken one, and no process undoes another's change. A running store
/// watches the file's folder and takes in what other processes write (changedElsewhere).
/// A file that is not a property list, or is larger than maximumFileSize, is set aside
/// (renamed with a suffix, a warning logged) and the store starts empty.
///
/// By default every change is written at once. With a write interval (a running player, whose
/// sliders change a value many times a second), a change is kept in memory and written with
/// the others at most once per interval, by synchronize(), and when the store is destroyed or
/// the application quits. Main thread only.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    /// A settings file holds a few kilobytes; a larger one is not read, and no write makes one.
    static constexpr qint64 maximumFileSize = 1024 * 1024;

    explicit UserDefaults(QString filePath, QObject* parent = nullptr);
    /// Writes what is still unsaved.
    ~UserDefaults() override;

    /// Zero (the default) writes each change at once, so its caller learns whether it was
    /// saved. A positive interval defers the writes: setValue and remove then answer false only
    /// for a refused value, and a failed write is reported by writeFailed.
    void setWriteInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds writeInterval() const { return m_writeInterval; }
    /// How many times this store has replaced the file (for diagnostics).
    int fileWriteCount() const { return m_fileWriteCount; }

    const QString& filePath() const;

    bool contains(const QString& key) const;
    QVariant value(const QString& key) const; ///< invalid QVariant when absent
    QStringList keys() const;                 ///< sorted

    // Typed reads: absent or of another type reads as std::nullopt. Numbers read across integer
    // and real; a flag reads only from a boolean or a number.
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QVariantList> arrayValue(const QString& key) const;

    /// Stores `value` (a property-list type, see above) and writes the file (or arms the deferred
    /// write). False when the value is refused (no property-list form, or the file would grow
    /// past maximumFileSize: nothing changes) or the file could not be written (the value is
    /// kept in memory, isUnsaved(key), and the next write carries it).
    bool setValue(const QString& key, const QVariant& value);
    /// Removes `key` and writes the file (or arms the deferred write); false when the file could
    /// not be written.
    bool remove(const QString& key);
    /// Writes the changes not yet in the file now; true when none are left.
    bool synchronize();
    /// The end of a burst of changes (a slider let go): writes the deferred changes now. Does
    /// nothing without a write interval, where a failed write was reported already.
    void synchronizeDeferred();

    /// Whether a change to `key` (or any change) is in memory only: not written yet, or after a
    /// failed write.
    bool isUnsaved(const QString& key) const;
    bool hasUnsavedChanges() const;
    /// Why the file found at start could not be used (its values were then dropped and the
    /// defaults used); empty when it was read or there was none.
    const QString& startProblem() const { return m_startProblem; }
    /// Why the last failed write failed: "cannot write FILE: reason".
    const QString& lastWriteError() const;

    /// JSON text of a value, as `tonewell defaults get` prints it; and back. fromJson returns an
    /// invalid QVariant when the text is not JSON. JSON integers become integers, other numbers
    /// reals.
    static QString toJson(const QVariant& value);
    static QVariant fromJson(const QString& text);

Q_SIGNALS:
    /// Any change of the value under `key`, from this process or from another.
    void valueChanged(const QString& key);
    /// Another process changed `keys` in the file; the values read now are the new ones. Never
    /// emitted inside a call of this object.
    void changedElsewhere(const QStringList& keys);
    /// A write failed (`reason` as lastWriteError()); the change stays in memory.
    void writeFailed(const QString& reason);

private:
    enum class WriteResult { written, deferred, tooLarge, failed };

    using Change = std::optional<QVariant>; ///< none: the key was removed

    /// Writes now, or arms the timer when writes are deferred (tooLarge when the values could
    /// not be written at all).
    WriteResult write();
    /// Locks, re-reads the file, writes it with the pending changes applied.
    WriteResult writePending();
    void failWrite(const QString& reason);
    void applyPending(QVariantMap& values) const;
    /// Takes `file` as the file's values and returns the keys whose visible values changed.
    QStringList adopt(const QVariantMap& file);
    void notifyElsewhere(const QStringList& keys);
    void watch();
    void onFolderChanged();

    QString m_path;
    QString m_startProblem;
    QVariantMap m_file;              ///< the file's values as last read or written
    QMap<QString, Change> m_pending; ///< changes not yet in the file
    QVariantMap m_values;            ///< m_file with m_pending applied: what reads see
    std::optional<SettingsFile::Signature> m_known; ///< the file whose values m_values holds
    QString m_lastWriteError;
    QFileSystemWatcher* m_watcher = nullptr;
    std::chrono::milliseconds m_writeInterval{0};
    QTimer* m_writeTimer = nullptr;
    int m_fileWriteCount = 0;
};

} // namespace tonewell
