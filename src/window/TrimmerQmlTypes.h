#pragma once

// The trimmer's view models, registered with the window's module.
#include "ui/TrimmerScreen.h"
#include "ui/TrimmerView.h"

#include <QtQml/qqml.h>

namespace tonewell {

struct TrimmerScreenForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::TrimmerScreen)
    QML_NAMED_ELEMENT(TrimmerScreen)
    QML_UNCREATABLE("Opened for the song that plays.")
};

struct TrimmerViewForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::TrimmerView)
    QML_NAMED_ELEMENT(TrimmerView)
    QML_UNCREATABLE("The trimmer screen owns its selection.")
};

} // namespace tonewell
