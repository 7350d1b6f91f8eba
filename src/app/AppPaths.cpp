/*
 * Derives the per-user config, data, cache and documents folders from an environment snapshot. A
 * non-empty TONEWELL_HOME is made absolute and holds all three folders; otherwise each folder
 * comes from its XDG variable or a home-relative fallback, with "tonewell" appended.
 */
#include "app/AppPaths.h"

#include <QDir>

namespace tonewell {

AppPaths AppPaths::fromEnvironment(const QProcessEnvironment& env) {
    AppPaths paths;
    const QString home = env.value(QStringLiteral("TONEWELL_HOME"));
    if (!home.isEmpty()) {
        const QString root = QDir(home).absolutePath();
        paths.configDir = root + QStringLiteral("/config");
        paths.dataDir = root + QStringLiteral("/data");
        paths.cacheDir = root + QStringLiteral("/cache");
    } else {
        // The snapshot's HOME comes first; QDir::homePath() is used only when the snapshot has no
        // HOME at all.
        const QString userHome = env.value(QStringLiteral("HOME"), QDir::homePath());
        const auto xdg = [&](const char* name, const char* fallback) {
            const QString value = env.value(QString::fromLatin1(name));
            // Relative XDG paths are invalid and must be ignored.
            const QString base = !value.isEmpty() && QDir::isAbsolutePath(value)
                                     ? value
                                     : userHome + u'/' + QString::fromLatin1(fallback);
            return base + QStringLiteral("/tonewell");
        };
        paths.configDir = xdg("XDG_CONFIG_HOME", ".config");
        paths.dataDir = xdg("XDG_DATA_HOME", ".local/share");
        paths.cacheDir = xdg("XDG_CACHE_HOME", ".cache");
    }
    // Derived from dataDir after either branch, so TONEWELL_HOME=/t gives /t/data/Documents.
    paths.documentsDir = paths.dataDir + QStringLiteral("/Documents");
    return paths;
}

} // namespace tonewell
