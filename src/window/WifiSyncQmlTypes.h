#pragma once

// Wi-Fi Sync's view models, registered with the window's module.
#include "ui/StagedFilesScreen.h"
#include "ui/WifiSyncScreen.h"

#include <QtQml/qqml.h>

namespace tonewell {

struct WifiSyncScreenForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::WifiSyncScreen)
    QML_NAMED_ELEMENT(WifiSyncScreen)
    QML_UNCREATABLE("The window owns the Wi-Fi Sync screen.")
};

struct StagedFilesScreenForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::StagedFilesScreen)
    QML_NAMED_ELEMENT(StagedFilesScreen)
    QML_UNCREATABLE("The window owns the staged files.")
};

} // namespace tonewell
