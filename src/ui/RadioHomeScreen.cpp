/*
 * Fills the five station lists of the Radio home screen and hands a tapped station to the player.
 * reload() first refreshes the country code and last search text from the defaults. It then asks
 * the API for the country, top voted, last search and top clicked lists, and each answer lands in
 * its own model through into(). The recent list is read from the store at once. play() finds a
 * section by its Section number and passes that whole list to the start callback.
 */
#include "ui/RadioHomeScreen.h"

#include "radio/RadioAPIManager.h"
#include "store/DefaultManager.h"
#include "store/LibraryStore.h"

#include <QTimer>

namespace tonewell {

namespace {

/// A list goes into its section; an error leaves the section as it was.
RadioAPIManager::Completion into(RadioStationListModel* model) {
    return [model](const RadioAPIManager::Result& result) {
        if (const auto* stations = std::get_if<QList<RadioChannelResponse>>(&result))
            model->setStations(*stations);
    };
}

} // namespace

RadioHomeScreen::RadioHomeScreen(RadioAPIManager& api, LibraryStore& store,
                                 DefaultManager& defaults, RadioFavicons* favicons, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_store(store)
    , m_defaults(defaults)
    , m_country(new RadioStationListModel(favicons, this))
    , m_topVoted(new RadioStationListModel(favicons, this))
    , m_lastSearch(new RadioStationListModel(favicons, this))
    , m_topClicked(new RadioStationListModel(favicons, this))
    , m_recents(new RadioStationListModel(favicons, this)) {
}

// Maps a Section value to its model; any other number, such as 5 or -1, gives nullptr, which
// play() treats as no station.
RadioStationListModel* RadioHomeScreen::section(int section) const {
    switch (section) {
    case Country:
        return m_country;
    case TopVoted:
        return m_topVoted;
    case LastSearch:
        return m_lastSearch;
    case TopClicked:
        return m_topClicked;
    case Recents:
        return m_recents;
    default:
        return nullptr;
    }
}

bool RadioHomeScreen::showsRadioBanner() const {
    return m_defaults.shouldShowRadioBanner();
}

void RadioHomeScreen::setShowsRadioBanner(bool shows) {
    if (shows == showsRadioBanner())
        return;
    m_defaults.set(DefaultManager::shouldShowRadioBannerInAppleMusicHomeScreenKey, shows);
    Q_EMIT showsRadioBannerChanged();
}

void RadioHomeScreen::reload() {
    const QString code =
        m_defaults.radioUserCountry().value_or(RadioAPIManager::defaultCountryCode);
    // The signal fires only when the code changes; a missing setting falls back to
    // RadioAPIManager::defaultCountryCode.
    if (code != m_countryCode) {
        m_countryCode = code;
        Q_EMIT countryCodeChanged();
    }
    m_api.stationsOfUserCountry(this, into(m_country));
    m_api.topVoted(listLimit, this, into(m_topVoted));
    const QString searched = m_defaults.lastSearchedRadioStation().value_or(QString());
    if (searched != m_lastSearchText) {
        m_lastSearchText = searched;
        Q_EMIT lastSearchTextChanged();
    }
    // When repeatLastSearch sends nothing (false), the section is emptied so an older search's
    // stations do not stay on screen.
    if (!m_api.repeatLastSearch(this, into(m_lastSearch)))
        m_lastSearch->setStations({});
    m_api.topClicked(listLimit, this, into(m_topClicked));
    reloadRecents();
}

void RadioHomeScreen::reloadRecents() {
    QList<RadioChannelResponse> recents;
    for (const RadioChannel& channel : m_store.fetchRecentChannels())
        recents.append(RadioChannelResponse::fromChannel(channel));
    m_recents->setStations(recents);
}

void RadioHomeScreen::stationRecorded() {
    // This is the context object, so the queued reload is dropped if the screen is destroyed
    // first.
    QTimer::singleShot(reloadDelayMs, this, &RadioHomeScreen::reload);
}

bool RadioHomeScreen::play(int sectionIndex, int row) {
    const RadioStationListModel* model = section(sectionIndex);
    const auto station = model ? model->stationAt(row) : std::nullopt;
    // An unknown section or row, or an unset start callback, returns false without starting
    // anything.
    if (!station || !m_start)
        return false;
    m_start(model->stations(), *station, true, true);
    return true;
}

} // namespace tonewell
