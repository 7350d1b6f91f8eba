#include "platform/defaults/UserDefaults.h"

#include "platform/defaults/DefaultsLog.h"
#include "platform/defaults/JsonTextReader.h"
#include "platform/defaults/PlistNode.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace tonewell {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// QSaveFile syncs the file before the rename; syncing the folder makes the rename itself survive
// a power loss.
void syncFolder(const QString& folder) {
    const FileDescriptor fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY));
    if (fd.get() >= 0) {
        ::fsync(fd.get());
    }
}

void setAside(const QString& path) {
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
    const QString base = path + QStringLiteral(".corrupt-") + stamp;
    QString target = base;
    for (int n = 1; QFileInfo::exists(target); ++n) {
        target = base + QLatin1Char('-') + QString::number(n);
    }
    if (QFile::rename(path, target)) {
        qCWarning(lcDefaults).noquote()
            << "Settings file" << path << "is not a property-list dictionary; moved to" << target
            << "and starting from defaults";
    } else {
        qCWarning(lcDefaults).noquote()
            << "Settings file" << path
            << "is not a property-list dictionary and could not be moved aside; starting from "
               "defaults";
    }
}

QVariantMap load(const QString& path) {
    QFile file(path);
    if (!file.exists()) {
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcDefaults).noquote() << "Cannot read settings file" << path << "-"
                                        << file.errorString() << "- starting from defaults";
        return {};
    }
    const QByteArray bytes = file.readAll();
    file.close();
    const PlistNode root = PlistNode::parse(bytes);
    if (!root.isDictionary()) {
        setAside(path);
        return {};
    }
    return root.toVariant().toMap();
}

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
    const QString text = QString::number(real, 'g', QLocale::FloatingPointShortest);
    out.append(text);
    // Without a point or exponent the text would read back as an integer.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        out.append(QStringLiteral(".0"));
    }
}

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
    , m_path(std::move(filePath))
    , m_values(load(m_path)) {
}

const QString& UserDefaults::filePath() const {
    return m_path;
}

bool UserDefaults::contains(const QString& key) const {
    return m_values.contains(key);
}

QVariant UserDefaults::value(const QString& key) const {
    return m_values.value(key);
}

QStringList UserDefaults::keys() const {
    return m_values.keys();
}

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
    return stored.typeId() == QMetaType::LongLong ? static_cast<double>(stored.toLongLong())
                                                  : stored.toDouble();
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const {
    const QVariant stored = m_values.value(key);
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
    // Stored in the form a reload gives, so reads do not depend on whether the file was reread.
    m_values.insert(key, node.toVariant());
    const bool saved = save();
    Q_EMIT valueChanged(key);
    return saved;
}

bool UserDefaults::remove(const QString& key) {
    const bool existed = m_values.remove(key) > 0;
    const bool saved = save();
    if (existed) {
        Q_EMIT valueChanged(key);
    }
    return saved;
}

bool UserDefaults::save() {
    const QString folder = QFileInfo(m_path).absolutePath();
    const auto fail = [this](const QString& reason) {
        qCWarning(lcDefaults).noquote() << "Cannot write settings file" << m_path << "-" << reason
                                        << "- the change is kept in memory for the next write";
        return false;
    };
    if (!QDir().mkpath(folder)) {
        return fail(QStringLiteral("cannot create folder %1").arg(folder));
    }
    const QByteArray xml = PlistNode::fromVariant(QVariant(m_values)).toXml();
    if (xml.isEmpty()) {
        return fail(QStringLiteral("cannot encode the values"));
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        return fail(file.errorString());
    }
    if (file.write(xml) != xml.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(reason);
    }
    if (!file.commit()) {
        return fail(file.errorString());
    }
    syncFolder(folder);
    return true;
}

QString UserDefaults::toJson(const QVariant& value) {
    QString out;
    appendJson(out, value);
    return out;
}

QVariant UserDefaults::fromJson(const QString& text) {
    return JsonTextReader::read(text);
}

} // namespace tonewell
