/*
 * Keeps the user-defaults dictionary in memory as three layers: the file's values (m_file),
 * changes not yet written (m_pending), and their merge that every read sees (m_values). setValue
 * and remove update m_pending and m_values, then write() either calls writePending at once or
 * starts the single-shot timer that later calls synchronize. writePending takes the file lock,
 * re-reads the file, adopts what other processes wrote, and replaces the file with m_file plus
 * m_pending. A watcher on the folder adopts outside changes between writes, and notifyElsewhere
 * reports them through queued signals. The helpers at the top read and set aside broken files and
 * print values as JSON.
 */
#include "platform/defaults/UserDefaults.h"

#include "platform/defaults/DefaultsLog.h"
#include "platform/defaults/JsonTextReader.h"
#include "platform/defaults/PlistNode.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>

namespace tonewell {

namespace {

// These phrases end the warnings, saying what the store does after it gives up on the file.
constexpr auto startingFresh = "starting from defaults";
constexpr auto keepingMemory = "keeping the settings held in memory";

QString sizeText(qint64 bytes) {
    // Integer division, so 1048576 bytes prints as "1 MiB" and anything under 1 MiB prints as "0
    // MiB".
    return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
}

// Renames a broken file to "<path>.corrupt-<UTC stamp>" so that the next write starts a fresh file
// beside it. When that name is taken, "-1", "-2" and so on are appended until a free name is
// found.
void setAside(const QString& path, const QString& problem, const char* consequence) {
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
    const QString base = path + QStringLiteral(".corrupt-") + stamp;
    QString target = base;
    for (int n = 1; QFileInfo::exists(target); ++n) {
        target = base + QLatin1Char('-') + QString::number(n);
    }
    // If the rename fails, the broken file stays where it was, and the warning says so.
    if (QFile::rename(path, target)) {
        qCWarning(lcDefaults).noquote() << "Settings file" << path << problem + u';' << "moved to"
                                        << target << "and" << consequence;
    } else {
        qCWarning(lcDefaults).noquote()
            << "Settings file" << path << problem << "and could not be moved aside;" << consequence;
    }
}

/// The values of the file at `path`; none when it cannot be used, in which case a broken or
/// oversized file is set aside when `setAsideBroken` (with a warning ending in `consequence`).
/// `problem`, when given, says in a few words why the file could not be used.
std::optional<QVariantMap> readSettings(const QString& path, bool setAsideBroken,
                                        const char* consequence,
                                        std::optional<SettingsFile::Signature>* signature,
                                        QString* problem = nullptr) {
    using Status = SettingsFile::ReadResult::Status;
    // The signature is cleared first, so it is set only on the one path that returns usable
    // values.
    const SettingsFile::ReadResult file = SettingsFile::read(path, UserDefaults::maximumFileSize);
    *signature = std::nullopt;
    switch (file.status) {
    case Status::missing:
        // A missing file is not an error: the values are empty, the signature stays none and
        // `problem` is left untouched.
        return QVariantMap();
    case Status::unreadable:
        if (problem)
            *problem = file.error;
        // An unreadable file is only logged, never renamed, and nothing at all is logged when the
        // caller does not set aside broken files.
        if (setAsideBroken) {
            qCWarning(lcDefaults).noquote()
                << "Cannot read settings file" << path << "-" << file.error << "-" << consequence;
        }
        return std::nullopt;
    case Status::tooLarge:
        // Reading it would take seconds and a lot of memory; a real settings file is small.
        if (problem)
            *problem =
                QStringLiteral("it is larger than %1").arg(sizeText(UserDefaults::maximumFileSize));
        if (setAsideBroken) {
            setAside(
                path,
                QStringLiteral("is larger than %1").arg(sizeText(UserDefaults::maximumFileSize)),
                consequence);
        }
        return std::nullopt;
    case Status::read:
        break;
    }
    // Any root that is not a dictionary is refused the same way, whatever else the bytes hold.
    const PlistNode root = PlistNode::parse(file.bytes);
    if (!root.isDictionary()) {
        if (problem)
            *problem = QStringLiteral("it is not a property-list dictionary");
        if (setAsideBroken) {
            setAside(path, QStringLiteral("is not a property-list dictionary"), consequence);
        }
        return std::nullopt;
    }
    *signature = file.signature;
    return root.toVariant().toMap();
}

// Only the two numeric types that PlistNode::toVariant yields on a reload count as numbers here.
bool isNumber(const QVariant& value) {
    return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Double;
}

void appendJsonString(QString& out, const QString& text) {
    out.append(QLatin1Char('"'));
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out.append(QStringLiteral("\\\""));
            break;
        case u'\\':
            out.append(QStringLiteral("\\\\"));
            break;
        case u'\b':
            out.append(QStringLiteral("\\b"));
            break;
        case u'\f':
            out.append(QStringLiteral("\\f"));
            break;
        case u'\n':
            out.append(QStringLiteral("\\n"));
            break;
        case u'\r':
            out.append(QStringLiteral("\\r"));
            break;
        case u'\t':
            out.append(QStringLiteral("\\t"));
            break;
        default:
            if (c.unicode() < 0x20) {
                out.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')));
            } else {
                out.append(c);
            }
        }
    }
    out.append(QLatin1Char('"'));
}

void appendJsonReal(QString& out, double real) {
    if (!std::isfinite(real)) {
        // JSON has no spelling for these.
        out.append(QStringLiteral("null"));
        return;
    }
    // The shortest text that reads back as the same double: 0.1 gives "0.1", 2.0 gives "2", and
    // 1e21 gives "1e+21".
    const QString text = QString::number(real, 'g', QLocale::FloatingPointShortest);
    out.append(text);
    // Without a point or exponent the text would read back as an integer.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        // For example, "2" becomes "2.0", while "1e+21" already has an exponent and is left as it
        // is.
        out.append(QStringLiteral(".0"));
    }
}

// Data prints as a base64 string and a date as an ISO string in UTC with milliseconds. A hash is
// converted to a map, so its keys come out in sorted order. Any type not listed prints as null.
void appendJson(QString& out, const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        out.append(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        break;
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        out.append(QString::number(value.toLongLong()));
        break;
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        out.append(QString::number(value.toULongLong()));
        break;
    case QMetaType::Float:
    case QMetaType::Double:
        appendJsonReal(out, value.toDouble());
        break;
    case QMetaType::QString:
        appendJsonString(out, value.toString());
        break;
    case QMetaType::QByteArray:
        appendJsonString(out, QString::fromLatin1(value.toByteArray().toBase64()));
        break;
    case QMetaType::QDateTime:
        appendJsonString(out, value.toDateTime().toUTC().toString(Qt::ISODateWithMs));
        break;
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        out.append(QLatin1Char('['));
        bool first = true;
        for (const QVariant& item : value.toList()) {
            if (!first) {
                out.append(QLatin1Char(','));
            }
            first = false;
            appendJson(out, item);
        }
        out.append(QLatin1Char(']'));
        break;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        const QVariantMap map = value.toMap();
        out.append(QLatin1Char('{'));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it != map.cbegin()) {
                out.append(QLatin1Char(','));
            }
            appendJsonString(out, it.key());
            out.append(QLatin1Char(':'));
            appendJson(out, it.value());
        }
        out.append(QLatin1Char('}'));
        break;
    }
    default:
        out.append(QStringLiteral("null"));
    }
}

} // namespace

UserDefaults::UserDefaults(QString filePath, QObject* parent)
    : QObject(parent)
    , m_path(std::move(filePath)) {
    // A broken or oversized file is set aside and the store starts empty, with the reason kept in
    // m_startProblem. m_known is set only when the file was actually read.
    m_file = readSettings(m_path, true, startingFresh, &m_known, &m_startProblem)
                 .value_or(QVariantMap());
    m_values = m_file;
    watch();
}

UserDefaults::~UserDefaults() {
    // Only deferred mode can hold changes that were never attempted. In immediate mode each change
    // was already tried when it was made, so nothing is retried here.
    if (m_writeInterval.count() > 0) {
        synchronize();
    }
}

void UserDefaults::setWriteInterval(std::chrono::milliseconds interval) {
    // A negative interval counts as zero, and switching to zero flushes the deferred changes at
    // once.
    m_writeInterval = std::max(interval, std::chrono::milliseconds(0));
    if (m_writeInterval.count() == 0) {
        synchronize();
        return;
    }
    // The timer and the aboutToQuit connection are created only once, the first time a positive
    // interval is set.
    if (!m_writeTimer) {
        m_writeTimer = new QTimer(this);
        m_writeTimer->setSingleShot(true);
        connect(m_writeTimer, &QTimer::timeout, this, &UserDefaults::synchronize);
        // The destructor may not run when the application ends through exit().
        if (QCoreApplication* app = QCoreApplication::instance()) {
            connect(app, &QCoreApplication::aboutToQuit, this, &UserDefaults::synchronize);
        }
    }
}

const QString& UserDefaults::filePath() const {
    return m_path;
}

bool UserDefaults::contains(const QString& key) const {
    // Reads come from m_values, so they include changes not yet written.
    return m_values.contains(key);
}

QVariant UserDefaults::value(const QString& key) const {
    return m_values.value(key);
}

QStringList UserDefaults::keys() const {
    return m_values.keys();
}

// Strings never read as flags. The integer 2 reads as true and the real 0.0 as false.
std::optional<bool> UserDefaults::boolValue(const QString& key) const {
    const QVariant stored = m_values.value(key);
    if (stored.typeId() == QMetaType::Bool) {
        return stored.toBool();
    }
    if (stored.typeId() == QMetaType::LongLong) {
        return stored.toLongLong() != 0;
    }
    if (stored.typeId() == QMetaType::Double) {
        return stored.toDouble() != 0.0;
    }
    return std::nullopt;
}

std::optional<qint64> UserDefaults::integerValue(const QString& key) const {
    const QVariant stored = m_values.value(key);
    if (stored.typeId() == QMetaType::LongLong) {
        return stored.toLongLong();
    }
    if (stored.typeId() != QMetaType::Double) {
        return std::nullopt;
    }
    // Reals truncate toward zero, saturating at the integer range.
    const double real = stored.toDouble();
    if (std::isnan(real)) {
        return std::nullopt;
    }
    constexpr double limit = 9223372036854775808.0; // 2^63
    // 2^63 is exact as a double, so 1e19 saturates to the maximum and -2.7 truncates to -2. NaN
    // has no integer form and reads as none.
    if (real >= limit) {
        return std::numeric_limits<qint64>::max();
    }
    if (real < -limit) {
        return std::numeric_limits<qint64>::min();
    }
    return static_cast<qint64>(real);
}

std::optional<double> UserDefaults::doubleValue(const QString& key) const {
    const QVariant stored = m_values.value(key);
    if (!isNumber(stored)) {
        return std::nullopt;
    }
    // Integers beyond 2^53 may lose precision in this conversion.
    return stored.typeId() == QMetaType::LongLong ? static_cast<double>(stored.toLongLong())
                                                  : stored.toDouble();
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const {
    const QVariant stored = m_values.value(key);
    // No conversion is made: a number stored under the key does not read as a string, and a string
    // does not read as an array.
    if (stored.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return stored.toString();
}

std::optional<QVariantList> UserDefaults::arrayValue(const QString& key) const {
    const QVariant stored = m_values.value(key);
    if (stored.typeId() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    return stored.toList();
}

bool UserDefaults::setValue(const QString& key, const QVariant& value) {
    // A key holding U+0000 is refused before anything is changed.
    if (key.contains(QChar(0))) {
        qCWarning(lcDefaults) << "Settings key" << key << "holds U+0000; not stored";
        return false;
    }
    const PlistNode node = PlistNode::fromVariant(value);
    if (!node) {
        qCWarning(lcDefaults) << "Value for settings key" << key
                              << "has no property-list form; not stored:" << value;
        return false;
    }
    // Any earlier pending change to this key is kept so that a refusal can restore it exactly.
    const auto before = m_pending.constFind(key);
    const std::optional<Change> previous =
        before == m_pending.cend() ? std::nullopt : std::optional<Change>(*before);
    // Stored in the form a reload gives, so reads do not depend on whether the file was reread.
    m_pending.insert(key, node.toVariant());
    m_values.insert(key, node.toVariant());
    switch (write()) {
    case WriteResult::tooLarge: {
        if (previous) {
            m_pending.insert(key, *previous);
        } else {
            m_pending.remove(key);
        }
        // The value to restore comes from the earlier pending change, or from the file's value
        // when there was none. A pending removal, or a key the file lacks (an invalid QVariant),
        // leads to removing the key from m_values instead.
        const Change restored = previous ? *previous : Change(m_file.value(key));
        if (restored && restored->isValid()) {
            m_values.insert(key, *restored);
        } else {
            m_values.remove(key);
        }
        qCWarning(lcDefaults).noquote()
            << "Value for settings key" << key << "would make the settings file larger than"
            << sizeText(maximumFileSize) + u';' << "not stored";
        return false;
    }
    // The write failed but the value stays visible and pending, so listeners still hear of the
    // change and the next write carries it.
    case WriteResult::failed:
        Q_EMIT valueChanged(key);
        return false;
    case WriteResult::written:
    case WriteResult::deferred:
        Q_EMIT valueChanged(key);
        return true;
    }
    return false;
}

bool UserDefaults::remove(const QString& key) {
    // Removed from the file even when this process has not seen the key: another may have set it.
    const bool existed = m_values.remove(key) > 0;
    m_pending.insert(key, std::nullopt);
    // In deferred mode, success means the write was scheduled. In immediate mode it goes through
    // synchronize, so a file that would be too large is reported by failWrite.
    const bool saved =
        m_writeInterval.count() > 0 ? write() == WriteResult::deferred : synchronize();
    if (existed) {
        Q_EMIT valueChanged(key);
    }
    return saved;
}

bool UserDefaults::synchronize() {
    // The timer is stopped first, so a write made now is not repeated when the timer fires.
    if (m_writeTimer) {
        m_writeTimer->stop();
    }
    // With nothing pending, the file is not touched and no lock is taken.
    if (m_pending.isEmpty()) {
        return true;
    }
    switch (writePending()) {
    case WriteResult::written:
    case WriteResult::deferred:
        return true;
    case WriteResult::tooLarge:
        // Here the pending changes stay in memory and the failure is reported, unlike setValue,
        // which undoes a change that is too large.
        failWrite(
            QStringLiteral("the settings would be larger than %1").arg(sizeText(maximumFileSize)));
        return false;
    case WriteResult::failed:
        return false;
    }
    return false;
}

void UserDefaults::synchronizeDeferred() {
    if (m_writeInterval.count() > 0) {
        synchronize();
    }
}

bool UserDefaults::isUnsaved(const QString& key) const {
    return m_pending.contains(key);
}

bool UserDefaults::hasUnsavedChanges() const {
    return !m_pending.isEmpty();
}

const QString& UserDefaults::lastWriteError() const {
    return m_lastWriteError;
}

void UserDefaults::failWrite(const QString& reason) {
    // Only records and reports the failure. m_pending is left as it is, so the next write retries
    // it.
    m_lastWriteError = QStringLiteral("cannot write %1: %2").arg(m_path, reason);
    qCWarning(lcDefaults).noquote() << "Cannot write settings file" << m_path << "-" << reason
                                    << "- the change is kept in memory for the next write";
    Q_EMIT writeFailed(m_lastWriteError);
}

UserDefaults::WriteResult UserDefaults::write() {
    if (m_writeInterval.count() == 0) {
        return writePending();
    }
    // Refused now, as an immediate write would refuse it, rather than failing every later write.
    if (PlistNode::fromVariant(QVariant(m_values)).toXml().size() > maximumFileSize) {
        return WriteResult::tooLarge;
    }
    // The timer is not restarted while it runs, so a burst of changes is written once per
    // interval. With a 500 ms interval, changes at 0, 100 and 400 ms are all written by one write
    // at 500 ms.
    if (!m_writeTimer->isActive()) {
        m_writeTimer->start(m_writeInterval);
    }
    return WriteResult::deferred;
}

UserDefaults::WriteResult UserDefaults::writePending() {
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        failWrite(QStringLiteral("cannot create folder %1").arg(folder));
        return WriteResult::failed;
    }
    // The folder may have just been created, so watching can start only now.
    watch();
    QString error;
    // The lock lives until this function returns, which covers the re-read and the replace.
    const std::optional<SettingsFile::Lock> lock = SettingsFile::Lock::acquire(m_path, &error);
    if (!lock) {
        failWrite(error);
        return WriteResult::failed;
    }
    // Under the lock no other process writes: what is read now is what the write replaces.
    std::optional<SettingsFile::Signature> signature;
    // A file that is broken now is set aside and the write goes on. A file that cannot be read
    // leaves m_file as it was.
    if (const std::optional<QVariantMap> file =
            readSettings(m_path, true, keepingMemory, &signature)) {
        // A missing file has no signature, so it is always adopted, as empty.
        if (!signature || signature != m_known) {
            notifyElsewhere(adopt(*file));
            m_known = signature;
        }
    }
    // The merge starts from the file's current values, so keys that other processes changed
    // survive and only this process's changes are applied over them.
    QVariantMap merged = m_file;
    applyPending(merged);
    const QByteArray xml = PlistNode::fromVariant(QVariant(merged)).toXml();
    if (xml.isEmpty()) {
        failWrite(QStringLiteral("cannot encode the values"));
        return WriteResult::failed;
    }
    if (xml.size() > maximumFileSize) {
        return WriteResult::tooLarge;
    }
    SettingsFile::Signature written;
    if (!SettingsFile::replace(m_path, xml, &error, &written)) {
        failWrite(error);
        return WriteResult::failed;
    }
    ++m_fileWriteCount;
    m_file = merged;
    m_pending.clear();
    // Recording the new file's signature lets onFolderChanged ignore the folder event that this
    // write causes.
    m_known = written;
    m_lastWriteError.clear();
    return WriteResult::written;
}

void UserDefaults::applyPending(QVariantMap& values) const {
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        // An empty Change stands for a removal.
        if (it.value()) {
            values.insert(it.key(), *it.value());
        } else {
            values.remove(it.key());
        }
    }
}

// For example, take the file {a:1, b:2}, a pending removal of b, and current values {a:0, c:3}.
// The new values are {a:1}, and the changed keys are a (different value) and c (now gone). b was
// already hidden by the removal, so it is not reported.
QStringList UserDefaults::adopt(const QVariantMap& file) {
    m_file = file;
    QVariantMap values = file;
    applyPending(values);
    QStringList changed;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (m_values.value(it.key()) != it.value()) {
            changed.append(it.key());
        }
    }
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        if (!values.contains(it.key())) {
            changed.append(it.key());
        }
    }
    m_values = values;
    return changed;
}

void UserDefaults::notifyElsewhere(const QStringList& keys) {
    if (keys.isEmpty()) {
        return;
    }
    // Queued: a panel that is in the middle of storing a gesture hears of it afterwards.
    QMetaObject::invokeMethod(
        this,
        [this, keys] {
            for (const QString& key : keys) {
                Q_EMIT valueChanged(key);
            }
            Q_EMIT changedElsewhere(keys);
        },
        Qt::QueuedConnection);
}

void UserDefaults::watch() {
    // The folder, not the file: a write replaces the file, which ends a watch on it.
    const QString folder = QFileInfo(m_path).absolutePath();
    // The watch is added only once, and later calls return here.
    if (m_watcher && m_watcher->directories().contains(folder)) {
        return;
    }
    // Watching needs an event loop to deliver to.
    if (!QFileInfo(folder).isDir() || QCoreApplication::instance() == nullptr) {
        return;
    }
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this,
                &UserDefaults::onFolderChanged);
    }
    m_watcher->addPath(folder);
}

void UserDefaults::onFolderChanged() {
    // Any file in the folder triggers this, so only a change in the settings file's signature
    // leads to a re-read.
    const std::optional<SettingsFile::Signature> now = SettingsFile::signature(m_path);
    if (now == m_known) {
        return;
    }
    // A file that cannot be read now (another program may be rewriting it in place) is left
    // for the next write or start to deal with.
    std::optional<SettingsFile::Signature> signature;
    // Nothing is set aside or logged from here. m_known stays unchanged, so the next folder event
    // tries again.
    const std::optional<QVariantMap> file = readSettings(m_path, false, "", &signature);
    if (!file) {
        return;
    }
    m_known = signature;
    notifyElsewhere(adopt(*file));
}

QString UserDefaults::toJson(const QVariant& value) {
    QString out;
    appendJson(out, value);
    return out;
}

QVariant UserDefaults::fromJson(const QString& text) {
    // Parsing is left to JsonTextReader, which returns an invalid QVariant for text that is not
    // JSON.
    return JsonTextReader::read(text);
}

} // namespace tonewell
