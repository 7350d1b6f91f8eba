#pragma once

#include "radio/RadioChannelResponse.h"
#include "ui/RowListModel.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace tonewell {

class RadioFavicons;

struct RadioStationRow {
    QString key; ///< the station's id (or name) and its occurrence, unique in the list
    RadioChannelResponse station;
    bool operator==(const RadioStationRow&) const = default;
};

/// How a list screen hands a tapped station to the radio player page: the list it was tapped
/// in, the station, and whether to move it to the front (rotate) and start the queue's pass
/// from the front (reset).
using RadioStartStation =
    std::function<void(const QList<RadioChannelResponse>& list, const RadioChannelResponse& station,
                       bool rotate, bool reset)>;

/// One list of stations as a list view shows it: name, "country | 128kbps", and the logo once it
/// is on disk (empty until then, for a generic icon). Main thread.
class RadioStationListModel : public RowListModel<RadioStationRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the radio screens")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        SubtitleRole,
        FaviconRole, ///< a file URL, or empty while the logo is not here
        PlayableRole,
        UuidRole,
    };
    Q_ENUM(Role)

    /// Without `favicons` no logo is shown.
    explicit RadioStationListModel(RadioFavicons* favicons = nullptr, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setStations(const QList<RadioChannelResponse>& stations);
    QList<RadioChannelResponse> stations() const;
    /// The station at `row`, or nullopt.
    std::optional<RadioChannelResponse> stationAt(int row) const;

Q_SIGNALS:
    void countChanged();

private:
    void faviconReady(const QString& remote);

    QPointer<RadioFavicons> m_favicons;
};

} // namespace tonewell
