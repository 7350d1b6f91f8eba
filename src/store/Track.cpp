#include "store/Track.h"

#include "platform/files/FileName.h"

#include <QDir>
#include <QFileInfo>

namespace tonewell {

std::shared_ptr<Track> Track::forLocalFile(const QString& path) {
    // Cleaned, so that a folder named with a trailing slash keeps its name.
    const QFileInfo info(QDir::cleanPath(path));
    return std::make_shared<Track>(info.fileName().isEmpty() ? path : info.fileName(), std::nullopt,
                                   std::nullopt, QStringLiteral("00:00"), std::nullopt,
                                   std::nullopt, QUrl::fromLocalFile(FileName::absolutePath(path)),
                                   std::nullopt, std::nullopt, false);
}

} // namespace tonewell
