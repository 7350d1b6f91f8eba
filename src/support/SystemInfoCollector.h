#pragma once

#include "platform/net/Reachability.h"
#include "support/SupportRecords.h"

#include <QProcessEnvironment>
#include <QString>
#include <functional>

namespace tonewell::support {

/// What the music library says about itself: the song count and whether it may be read.
struct LibraryFacts {
    int songCount = 0;
    bool accessAuthorised = false;
};

/// Gathers the system-information block on Linux. Each source is a path or function so that
/// tests can point it at files of their own; the defaults read this machine. Nothing that
/// identifies the user or the machine (host or user name, serials, addresses) is read.
class SystemInfoCollector {
public:
    struct Sources {
        QString dmiDirectory = QStringLiteral("/sys/class/dmi/id");
        QStringList deviceTreeModels = {QStringLiteral("/sys/firmware/devicetree/base/model"),
                                        QStringLiteral("/proc/device-tree/model")};
        QStringList osReleaseFiles = {QStringLiteral("/etc/os-release"),
                                      QStringLiteral("/usr/lib/os-release")};
        QString kernelRelease; ///< empty: uname()
        QString documentsDirectory;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        /// The stored "AppleLanguages" list when there is one (the user's chosen languages).
        QStringList preferredLanguages;
        std::function<LibraryFacts()> library = [] { return LibraryFacts{}; };
        bool radioIsCurrentSource = false;
        const net::Reachability* reachability = nullptr; ///< none: "Unknown"
        QString version;                                 ///< "1.0.0" when empty
    };

    explicit SystemInfoCollector(Sources sources)
        : m_sources(std::move(sources)) {}

    SystemInfo collect() const;

    // The parts, for the places that show one line.
    QString appVersion() const;
    QString deviceName() const;
    QString osVersion() const;
    QString freeSpace() const;
    QString regionName() const;
    QString languageName() const;

    /// "0 KB", "512 KB", "3.4 MB", "118.2 GB": 1024 steps, kilobytes whole.
    static QString formatSize(qint64 bytes);
    /// The project version and the commit it was built from: "0.1.0 (83f6aa6)".
    static QString buildVersion();

private:
    QString localeVariable(std::initializer_list<const char*> names) const;

    Sources m_sources;
};

} // namespace tonewell::support
