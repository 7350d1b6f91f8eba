/*
 * Builds the Radio tab's three screens around one shared station-logo cache. It sends every
 * screen's tapped station through a single wrapped start function, so the home screen hears of
 * each start, whichever list the station came from.
 */
#include "window/RadioContext.h"

#include "app/Application.h"
#include "radio/RadioFavicons.h"
#include "ui/FavouriteStationsScreen.h"
#include "ui/RadioHomeScreen.h"
#include "ui/RadioSearchScreen.h"

namespace tonewell {

// Members initialise in declaration order, and m_favicons comes first, so the logo cache exists
// before the three screens that receive it. The favourites' notifier holds app by reference, so
// app must outlive this context.
RadioContext::RadioContext(Application& app, QObject* parent)
    : QObject(parent)
    , m_favicons(new RadioFavicons(app.paths().cacheDir + QStringLiteral("/radio-favicons"), this))
    , m_home(new RadioHomeScreen(app.radioAPI(), app.libraryStore(), app.defaultManager(),
                                 m_favicons, this))
    , m_search(new RadioSearchScreen(app.radioAPI(), m_favicons, this))
    , m_favourites(new FavouriteStationsScreen(
          app.libraryStore(), [&app](const QString& name) { app.notificationCenter().post(name); },
          m_favicons, this)) {
}

RadioContext::~RadioContext() = default;

void RadioContext::setStartStation(RadioStartStation start) {
    // The start records the station as recent; the home shows it half a second later.
    RadioStartStation started = [this, start = std::move(start)](
                                    const QList<RadioChannelResponse>& list,
                                    const RadioChannelResponse& station, bool rotate, bool reset) {
        start(list, station, rotate, reset);
        m_home->stationRecorded();
    };
    // One wrapper goes to all three screens, so a start from the search or the favourites also
    // reaches the home's stationRecorded.
    m_home->setStartStation(started);
    m_search->setStartStation(started);
    m_favourites->setStartStation(started);
}

} // namespace tonewell
