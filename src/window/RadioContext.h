#pragma once

#include "ui/RadioStationListModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tonewell {

class Application;
class FavouriteStationsScreen;
class RadioFavicons;
class RadioHomeScreen;
class RadioSearchScreen;

/// The Radio tab's screens, as `App.radio`: the home's lists, the search and the favourite
/// stations, with the station logos they share. A tapped station goes to the start function the
/// radio player page sets; the home reads its lists again after each start.
class RadioContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The window owns the radio screens")
    Q_PROPERTY(tonewell::RadioHomeScreen* home READ home CONSTANT)
    Q_PROPERTY(tonewell::RadioSearchScreen* search READ search CONSTANT)
    Q_PROPERTY(tonewell::FavouriteStationsScreen* favourites READ favourites CONSTANT)
    Q_MOC_INCLUDE("ui/RadioHomeScreen.h")
    Q_MOC_INCLUDE("ui/RadioSearchScreen.h")
    Q_MOC_INCLUDE("ui/FavouriteStationsScreen.h")

public:
    /// `app` has launched and outlives the context.
    explicit RadioContext(Application& app, QObject* parent = nullptr);
    ~RadioContext() override;

    RadioHomeScreen* home() const { return m_home; }
    RadioSearchScreen* search() const { return m_search; }
    FavouriteStationsScreen* favourites() const { return m_favourites; }

    /// Where every list's tapped station goes.
    void setStartStation(RadioStartStation start);

private:
    RadioFavicons* m_favicons;
    RadioHomeScreen* m_home;
    RadioSearchScreen* m_search;
    FavouriteStationsScreen* m_favourites;
};

} // namespace tonewell
