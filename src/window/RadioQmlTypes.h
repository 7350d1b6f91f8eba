/*
 * Exposes four existing C++ classes to QML under fixed names through foreign registrations,
 * leaving those classes untouched. Each gadget carries only registration macros, and QML may use
 * these types but never create them.
 */
#pragma once

// The Radio tab's view models, registered with the window's module.
#include "ui/FavouriteStationsScreen.h"
#include "ui/RadioHomeScreen.h"
#include "ui/RadioSearchScreen.h"
#include "ui/RadioStationListModel.h"

#include <QtQml/qqml.h>

namespace tonewell {

struct RadioHomeScreenForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::RadioHomeScreen)
    QML_NAMED_ELEMENT(RadioHomeScreen)
    QML_UNCREATABLE("The window owns the radio screens.")
};

struct RadioSearchScreenForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::RadioSearchScreen)
    QML_NAMED_ELEMENT(RadioSearchScreen)
    QML_UNCREATABLE("The window owns the radio screens.")
};

struct FavouriteStationsScreenForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::FavouriteStationsScreen)
    QML_NAMED_ELEMENT(FavouriteStationsScreen)
    QML_UNCREATABLE("The window owns the radio screens.")
};

// The station list model gets its own QML name as well.
struct RadioStationListForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::RadioStationListModel)
    QML_NAMED_ELEMENT(RadioStationList)
    QML_UNCREATABLE("Made by the radio screens.")
};

} // namespace tonewell
