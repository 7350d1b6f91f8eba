#pragma once

// The radio player page as QML sees it: `App.radioPlayer`, of type RadioPlayer.

#include "playback/RadioPlayerPage.h"

#include <QtQml/qqmlregistration.h>

namespace tonewell {

struct RadioPlayerPageForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::RadioPlayerPage)
    QML_NAMED_ELEMENT(RadioPlayer)
    QML_UNCREATABLE("The window owns the radio player page.")
};

} // namespace tonewell
