/*
 * Builds the support report's system-information lines from the sources held in `m_sources`. The
 * device name comes from DMI and device-tree files, and the OS from os-release and the kernel
 * release. Storage is the free space on the documents volume, and region and language come from
 * locale variables or the preferred-language list. Library, player and reachability facts fill the
 * rest. Each part method reads its sources afresh on every call and falls back to a fixed text
 * when they are missing, so `collect()` always produces every line, each prefixed with its display
 * label.
 */
#include "support/SystemInfoCollector.h"

#include "BuildCommit.h"

#include <QFile>
#include <QLocale>
#include <QStorageInfo>
#include <sys/utsname.h>

namespace tonewell::support {

namespace {

// Reads at most 4096 bytes and returns an empty string when the file cannot be opened, which
// `isPlaceholder` then treats as no value.
QString readLine(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Device-tree strings end with a NUL.
    QByteArray text = file.read(4096);
    // Everything from the first NUL on is dropped, then runs of whitespace collapse to single
    // spaces.
    if (const qsizetype nul = text.indexOf('\0'); nul >= 0)
        text.truncate(nul);
    return QString::fromUtf8(text).simplified();
}

// Firmware fills fields it was never given with text like these.
bool isPlaceholder(const QString& value) {
    static const QStringList placeholders = {QStringLiteral("to be filled by o.e.m."),
                                             QStringLiteral("to be filled by oem"),
                                             QStringLiteral("system manufacturer"),
                                             QStringLiteral("system product name"),
                                             QStringLiteral("default string"),
                                             QStringLiteral("not applicable"),
                                             QStringLiteral("not specified"),
                                             QStringLiteral("not available"),
                                             QStringLiteral("none"),
                                             QStringLiteral("unknown"),
                                             QStringLiteral("oem"),
                                             QStringLiteral("o.e.m."),
                                             QStringLiteral("type1productconfigid"),
                                             QStringLiteral("invalid"),
                                             QStringLiteral("n/a"),
                                             QStringLiteral("0123456789"),
                                             QStringLiteral("xxxxxxxxxxxxxxxx"),
                                             QStringLiteral("123456789")};
    // The comparison is case-insensitive and ignores surrounding spaces, so " Default String "
    // matches; an empty value also counts as a placeholder, which is how unreadable files end up
    // rejected.
    const QString lower = value.trimmed().toLower();
    return lower.isEmpty() || placeholders.contains(lower);
}

// "en_GB.UTF-8@euro" -> ("en", "GB")
std::pair<QString, QString> splitLocale(const QString& name) {
    // The codeset after '.' and the modifier after '@' go first, then the name splits at '_'; "de"
    // alone gives ("de", ""), so it names no region.
    QString base = name.section(u'.', 0, 0).section(u'@', 0, 0);
    return {base.section(u'_', 0, 0), base.section(u'_', 1, 1)};
}

// These locales name neither a language nor a region: empty, "C", "POSIX" and "C."-prefixed forms
// such as "C.UTF-8".
bool isNeutral(const QString& locale) {
    return locale.isEmpty() || locale == u"C" || locale == u"POSIX" || locale.startsWith(u"C.");
}

} // namespace

QString SystemInfoCollector::buildVersion() {
    // An empty commit gives the bare version, without empty parentheses.
    const QString commit = QStringLiteral(TONEWELL_COMMIT);
    if (commit.isEmpty())
        return QStringLiteral(TONEWELL_VERSION);
    return QStringLiteral(TONEWELL_VERSION " (") + commit + u')';
}

QString SystemInfoCollector::formatSize(qint64 bytes) {
    constexpr double kib = 1024.0;
    // Negative sizes print as "0 KB".
    if (bytes < 0)
        bytes = 0;
    // Below 1 MiB the kilobytes are whole by integer division: 1536 bytes gives "1 KB". Above
    // that, one decimal: 3565158 bytes / 1048576 ≈ 3.4 gives "3.4 MB".
    if (bytes < 1024 * 1024)
        return QString::number(bytes / 1024) + QStringLiteral(" KB");
    if (bytes < 1024LL * 1024 * 1024)
        return QString::number(bytes / (kib * kib), 'f', 1) + QStringLiteral(" MB");
    return QString::number(bytes / (kib * kib * kib), 'f', 1) + QStringLiteral(" GB");
}

QString SystemInfoCollector::appVersion() const {
    return m_sources.version.isEmpty() ? QStringLiteral("1.0.0") : m_sources.version;
}

QString SystemInfoCollector::deviceName() const {
    const QString vendor = readLine(m_sources.dmiDirectory + QStringLiteral("/sys_vendor"));
    const QString product = readLine(m_sources.dmiDirectory + QStringLiteral("/product_name"));
    const bool hasVendor = !isPlaceholder(vendor);
    const bool hasProduct = !isPlaceholder(product);
    // Order of preference: the DMI product (with the vendor put in front unless the product
    // already starts with it), then the first real device-tree model, then the vendor alone, then
    // "Unknown". Vendor "V" with product "Book" gives "V Book"; with product "V Book" it stays "V
    // Book".
    if (hasProduct) {
        // Some firmware repeats the maker in the product name.
        if (!hasVendor || product.startsWith(vendor, Qt::CaseInsensitive))
            return product;
        return vendor + u' ' + product;
    }
    for (const QString& path : m_sources.deviceTreeModels) {
        if (const QString model = readLine(path); !isPlaceholder(model))
            return model;
    }
    return hasVendor ? vendor : QStringLiteral("Unknown");
}

QString SystemInfoCollector::osVersion() const {
    QString pretty;
    // Only the first file that opens is read, whether or not it has PRETTY_NAME; the next file is
    // tried only when this one cannot be opened. Within the file, the last PRETTY_NAME line wins.
    for (const QString& path : m_sources.osReleaseFiles) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine(4096)).trimmed();
            if (!line.startsWith(u"PRETTY_NAME="))
                continue;
            // 12 is the length of "PRETTY_NAME=".
            QString value = line.mid(12);
            // Quotes are stripped only when both ends carry the same quote character, then escaped
            // \" becomes ".
            if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
                value.back() == value.front())
                value = value.mid(1, value.size() - 2);
            pretty = value.replace(QStringLiteral("\\\""), QStringLiteral("\"")).trimmed();
        }
        break;
    }
    // A set `kernelRelease` skips uname(); if uname() fails, the kernel stays empty and the line
    // ends in "Linux ".
    QString kernel = m_sources.kernelRelease;
    if (kernel.isEmpty()) {
        utsname name{};
        if (::uname(&name) == 0)
            kernel = QString::fromUtf8(name.release);
    }
    if (pretty.isEmpty())
        return QStringLiteral("Linux ") + kernel;
    return pretty + QStringLiteral(", Linux ") + kernel;
}

QString SystemInfoCollector::freeSpace() const {
    // With no documents folder, or storage Qt cannot resolve, the line reads "0 KB".
    if (m_sources.documentsDirectory.isEmpty())
        return formatSize(0);
    const QStorageInfo storage(m_sources.documentsDirectory);
    return formatSize(storage.isValid() ? storage.bytesAvailable() : 0);
}

// The first non-empty variable wins, so LC_ALL overrides LC_MESSAGES, which overrides LANG.
QString SystemInfoCollector::localeVariable(std::initializer_list<const char*> names) const {
    for (const char* name : names) {
        const QString value = m_sources.environment.value(QString::fromLatin1(name));
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QString SystemInfoCollector::regionName() const {
    // The C and POSIX locales name no region: the United States, as the reports always had.
    const QString locale = localeVariable({"LC_ALL", "LC_MESSAGES", "LANG"});
    // "en_GB.UTF-8" gives "GB", then "United Kingdom". A neutral or region-less locale gives "US",
    // then "United States". Only a code Qt does not recognise gives "USA".
    QString code = isNeutral(locale) ? QString() : splitLocale(locale).second;
    if (code.isEmpty())
        code = QStringLiteral("US");
    const QLocale::Territory territory = QLocale::codeToTerritory(code);
    if (territory == QLocale::AnyTerritory)
        return QStringLiteral("USA");
    return QLocale::territoryToString(territory);
}

QString SystemInfoCollector::languageName() const {
    QString code;
    // The first preferred language wins outright: "fr-CA" becomes "fr_CA" below, its language part
    // "fr", then "French".
    if (!m_sources.preferredLanguages.isEmpty()) {
        code = m_sources.preferredLanguages.front();
    } else {
        // LANGUAGE (a list) counts only beside a real locale, as gettext has it.
        const QString locale = localeVariable({"LC_ALL", "LC_MESSAGES", "LANG"});
        const QString list = m_sources.environment.value(QStringLiteral("LANGUAGE"));
        // With a real locale and LANGUAGE "de:en", the first entry "de" is used.
        if (!isNeutral(locale) && !list.isEmpty())
            code = list.section(u':', 0, 0);
        else if (!isNeutral(locale))
            code = locale;
    }
    const QString language = splitLocale(code.replace(u'-', u'_')).first;
    if (language.isEmpty())
        return QStringLiteral("English");
    const QLocale::Language value = QLocale::codeToLanguage(language);
    // An unrecognised code, or one mapping to the C locale, also reads as "English".
    if (value == QLocale::AnyLanguage || value == QLocale::C)
        return QStringLiteral("English");
    return QLocale::languageToString(value);
}

SystemInfo SystemInfoCollector::collect() const {
    SystemInfo info;
    info.appName = QStringLiteral("App Name: Tonewell");
    info.appVersion = QStringLiteral("App Version: v") + appVersion();
    info.device = QStringLiteral("Device: ") + deviceName();
    info.osVersion = QStringLiteral("OS Version: ") + osVersion();
    info.memory = QStringLiteral("Storage: ") + freeSpace();
    // Without a library function, the song count is 0 and access reads as disabled.
    const LibraryFacts library = m_sources.library ? m_sources.library() : LibraryFacts{};
    // Only exactly 1 takes the singular, so 0 gives "Total Songs: 0".
    info.appleMusicTotalSong = (library.songCount == 1 ? QStringLiteral("Total Song: ")
                                                       : QStringLiteral("Total Songs: ")) +
                               QString::number(library.songCount);
    info.playerCurrentSource = m_sources.radioIsCurrentSource
                                   ? QStringLiteral("Connected Source: Radio")
                                   : QStringLiteral("Connected Source: Apple Music");
    info.mediaAccessStatus = library.accessAuthorised
                                 ? QStringLiteral("Media & Apple Music Access: Enabled")
                                 : QStringLiteral("Media & Apple Music Access: Disabled");
    // Without a reachability object, the connection type is Unknown.
    const net::ConnectionType type = m_sources.reachability
                                         ? m_sources.reachability->connectionType()
                                         : net::ConnectionType::Unknown;
    info.connectionType = QStringLiteral("Connection Type: ") + net::connectionTypeName(type);
    info.region = QStringLiteral("Region: ") + regionName();
    info.appLanguage = QStringLiteral("App Language: ") + languageName();
    return info;
}

} // namespace tonewell::support
