/*
 * Lists the store's favourite channels as radio stations, gives the header its station count, and
 * lets a row be removed or started. Every change reads the whole favourite list back from the
 * store into the station model. The model's count change then refreshes the header text.
 */
#include "ui/FavouriteStationsScreen.h"

#include "store/LibraryStore.h"

namespace tonewell {

FavouriteStationsScreen::FavouriteStationsScreen(LibraryStore& store, Post post,
                                                 RadioFavicons* favicons, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_post(std::move(post))
    , m_stations(new RadioStationListModel(favicons, this)) {
    // The header follows the model's count, so refresh and removeAt never emit headerTextChanged
    // themselves.
    connect(m_stations, &RadioStationListModel::countChanged, this,
            &FavouriteStationsScreen::headerTextChanged);
    refresh();
}

QString FavouriteStationsScreen::headerText() const {
    const int count = m_stations->rowCount();
    return QString::number(count) +
           (count == 1 ? QStringLiteral(" Station") : QStringLiteral(" Stations"));
}

void FavouriteStationsScreen::refresh() {
    QList<RadioChannelResponse> favourites;
    for (const RadioChannel& channel : m_store.fetchFavoriteChannels())
        favourites.append(RadioChannelResponse::fromChannel(channel));
    m_stations->setStations(favourites);
}

bool FavouriteStationsScreen::removeAt(int row) {
    const auto station = m_stations->stationAt(row);
    if (!station)
        return false;
    m_store.removeFavoriteChannel(station->name.value_or(QString()));
    refresh();
    // The post callback may be empty; then the removal still happens but no notification goes out.
    if (m_post)
        m_post(reloadPlayerPlaylistNotification);
    return true;
}

bool FavouriteStationsScreen::play(int row) {
    const auto station = m_stations->stationAt(row);
    // Until setStartStation has given a start callback, nothing plays and the call reports false.
    if (!station || !m_start)
        return false;
    m_start(m_stations->stations(), *station, false, false);
    return true;
}

} // namespace tonewell
