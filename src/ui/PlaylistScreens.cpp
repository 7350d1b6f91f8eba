#include "ui/PlaylistScreens.h"

namespace tonewell {

QString PlaylistScreens::songCountText(qsizetype count) {
    if (count == 0)
        return QStringLiteral("No Songs");
    if (count == 1)
        return QStringLiteral("1 Song");
    return QStringLiteral("%1 Songs").arg(count);
}

} // namespace tonewell
