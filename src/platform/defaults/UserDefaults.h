#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

namespace tonewell {

/// The user-defaults store: one flat, typed key-value dictionary kept in a property-list file.
/// Values are property-list types held in QVariant: bool, qint64, double, QString, QByteArray
/// (data), QDateTime (date), QVariantList (array) and QVariantMap (dictionary).
///
/// Loaded once at construction. Every write rewrites the file atomically (temporary file beside
/// it, then rename), so a crash mid-write leaves the old or the new file, never a broken one.
/// A file that is not a property list is set aside (renamed with a ".corrupt-<time>" suffix, a
/// warning logged) and the store starts empty. Main thread only.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    explicit UserDefaults(QString filePath, QObject* parent = nullptr);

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

    /// Stores `value` (a property-list type, see above) and writes the file. False when the value
    /// is not representable or the file could not be written (the in-memory value is kept and
    /// the next write carries it).
    bool setValue(const QString& key, const QVariant& value);
    bool remove(const QString& key);

    /// JSON text of a value, as `tonewell defaults get` prints it; and back. fromJson returns an
    /// invalid QVariant when the text is not JSON. JSON integers become integers, other numbers
    /// reals.
    static QString toJson(const QVariant& value);
    static QVariant fromJson(const QString& text);

Q_SIGNALS:
    void valueChanged(const QString& key);

private:
    bool save();

    QString m_path;
    QVariantMap m_values;
};

} // namespace tonewell
