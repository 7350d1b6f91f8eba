#pragma once

// The view models the QML binds to, registered with the window's module. They live in their
// own libraries, which know nothing of QML.

#include "playback/PlayerPage.h"
#include "ui/PlayerEffectsController.h"
#include "ui/QueueScreen.h"

#include <QtQml/qqml.h>

namespace tonewell {

struct PlayerPageForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::PlayerPage)
    QML_NAMED_ELEMENT(Player)
    QML_UNCREATABLE("The application owns the player page.")
};

struct QueueScreenForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::QueueScreen)
    QML_NAMED_ELEMENT(QueueScreen)
    QML_UNCREATABLE("The window owns the queue screen.")
};

struct EffectsForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::PlayerEffectsController)
    QML_NAMED_ELEMENT(Effects)
    QML_UNCREATABLE("The application owns the effect panels.")
};

} // namespace tonewell
