#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace tonewell {

/// Where per-user state lives. With TONEWELL_HOME=DIR everything sits under DIR (config/,
/// data/, data/Documents/, cache/); otherwise under the XDG config, data and cache folders, in a
/// "tonewell" folder each.
struct AppPaths {
    QString configDir;
    QString dataDir;
    QString documentsDir; ///< the documents folder: Music, PlaylistMusic, Favourites, ...
    QString cacheDir;

    QString defaultsFile() const { return configDir + QStringLiteral("/defaults.plist"); }

    static AppPaths
    fromEnvironment(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
};

} // namespace tonewell
