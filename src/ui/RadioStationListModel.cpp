/*
 * Turns a list of station responses into keyed rows for a list view and maps each row to name,
 * subtitle, logo, playable and id roles. Logos come from the optional favicon service. data() asks
 * the service for a local URL, and its ready signal marks the matching rows changed so the view
 * asks again. The count property follows the inherited insert, remove and reset signals.
 */
#include "ui/RadioStationListModel.h"

#include "radio/RadioFavicons.h"

#include <QHash>

namespace tonewell {

RadioStationListModel::RadioStationListModel(RadioFavicons* favicons, QObject* parent)
    : RowListModel<RadioStationRow>(parent)
    , m_favicons(favicons) {
    // Without a favicon service no ready signal is connected and FaviconRole stays empty.
    if (favicons)
        connect(favicons, &RadioFavicons::ready, this, &RadioStationListModel::faviconReady);
    connect(this, &QAbstractItemModel::rowsInserted, this, &RadioStationListModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &RadioStationListModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &RadioStationListModel::countChanged);
}

QVariant RadioStationListModel::data(const QModelIndex& index, int role) const {
    const RadioStationRow* row = rowAt(index);
    if (!row)
        return {};
    const RadioChannelResponse& station = row->station;
    switch (role) {
    case NameRole:
    case Qt::DisplayRole:
        // DisplayRole and NameRole give the same cleaned name; a station without a name gives the
        // cleaned empty string.
        return cleanedStationText(station.name.value_or(QString()));
    case SubtitleRole:
        return cleanedStationText(station.subtitle());
    case FaviconRole:
        // Asked only for the rows a view shows: their logos are fetched first.
        return m_favicons ? m_favicons->localUrl(station.favicon.value_or(QString())) : QString();
    case PlayableRole:
        return station.isPlayable();
    case UuidRole:
        return station.stationuuid.value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> RadioStationListModel::roleNames() const {
    return {{NameRole, "name"},
            {SubtitleRole, "subtitle"},
            {FaviconRole, "favicon"},
            {PlayableRole, "playable"},
            {UuidRole, "uuid"}};
}

void RadioStationListModel::setStations(const QList<RadioChannelResponse>& stations) {
    QList<RadioStationRow> rows;
    rows.reserve(stations.size());
    QHash<QString, int> seen;
    for (const RadioChannelResponse& station : stations) {
        // The id is the uuid, or the name when there is none, and the key adds how many earlier
        // rows had that id. Two stations with uuid "a" get "a\n0" and "a\n1", so keys stay unique
        // even for duplicates.
        const QString id = station.stationuuid.value_or(station.name.value_or(QString()));
        rows.append({id + u'\n' + QString::number(seen[id]++), station});
    }
    setRows(rows);
}

QList<RadioChannelResponse> RadioStationListModel::stations() const {
    QList<RadioChannelResponse> stations;
    stations.reserve(rows().size());
    for (const RadioStationRow& row : rows())
        stations.append(row.station);
    return stations;
}

std::optional<RadioChannelResponse> RadioStationListModel::stationAt(int row) const {
    // Rows outside 0..size-1, including -1, give nullopt.
    if (row < 0 || row >= rows().size())
        return std::nullopt;
    return rows().at(row).station;
}

void RadioStationListModel::faviconReady(const QString& remote) {
    for (qsizetype i = 0; i < rows().size(); ++i) {
        // Every row that shares that logo address is updated, not only the first one.
        if (rows().at(i).station.favicon == remote)
            Q_EMIT dataChanged(index(int(i)), index(int(i)), {FaviconRole});
    }
}

} // namespace tonewell
