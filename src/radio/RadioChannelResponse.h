#pragma once

#include "store/StoreRecords.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <variant>

class QByteArray;

namespace tonewell {

/// One station as the radio directory lists it. Every field but `bitrate` may be absent (a
/// null or missing key); keys the directory adds are ignored.
struct RadioChannelResponse {
    std::optional<QString> changeuuid;
    std::optional<QString> stationuuid;
    std::optional<QString> serveruuid;
    std::optional<QString> name;
    std::optional<QString> url;
    std::optional<QString> urlResolved;
    std::optional<QString> homepage;
    std::optional<QString> favicon;
    std::optional<QString> tags;
    std::optional<QString> country;
    std::optional<QString> countrycode;
    std::optional<QString> state;
    std::optional<QString> language;
    std::optional<QString> languagecodes;
    std::optional<qint64> votes;
    std::optional<QString> lastchangetime;
    std::optional<QString> lastchangetimeIso8601;
    std::optional<QString> codec;
    qint64 bitrate = 0; ///< kbit/s
    std::optional<qint64> hls;
    std::optional<qint64> lastcheckok;
    std::optional<QString> lastchecktime;
    std::optional<QString> lastchecktimeIso8601;
    std::optional<QString> lastcheckoktime;
    std::optional<QString> lastcheckoktimeIso8601;
    std::optional<QString> lastlocalchecktime;
    std::optional<QString> lastlocalchecktimeIso8601;
    std::optional<QString> clicktimestamp;
    std::optional<QString> clicktimestampIso8601;
    std::optional<qint64> clickcount;
    std::optional<qint64> clicktrend;
    std::optional<qint64> sslError;
    std::optional<double> geoLat;
    std::optional<double> geoLong;
    std::optional<bool> hasExtendedInfo;

    bool operator==(const RadioChannelResponse&) const = default;

    /// The text under the station's name: "country | 128kbps", either part alone when the
    /// other is missing (an empty country or a bit rate of 0), empty when both are.
    QString subtitle() const;

    /// Whether `url`, the address the player opens, is an http or https address with a host.
    /// Anything else (file://, ftp://, a local path, no address) is never played.
    bool isPlayable() const;
    static bool isPlayableUrl(const QString& text);

    /// The eleven fields the favourite and recent lists keep, with orderID 0.
    RadioChannel toChannel() const;
    static RadioChannelResponse fromChannel(const RadioChannel& channel);

    /// The directory's keys; absent fields are left out.
    QJsonObject toJson() const;
};

/// `text` for one line of a list: control characters and line or paragraph separators become
/// spaces, so a name cannot break a row or drive a terminal.
QString cleanedStationText(const QString& text);

/// Why a station answer was refused: the key (or the array position) and what was wrong.
struct RadioDecodeError {
    QString description;
};

/// A whole answer: a JSON array of stations, all decoded or the first error. A value of the
/// wrong type, or a station without `bitrate`, is an error.
std::variant<QList<RadioChannelResponse>, RadioDecodeError>
decodeRadioChannels(const QByteArray& json);
QJsonArray encodeRadioChannels(const QList<RadioChannelResponse>& channels);

} // namespace tonewell
