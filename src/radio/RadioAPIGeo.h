#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace tonewell {

/// The geo service's answer about where the caller is. Only `countryCode` is used.
struct RadioAPIGeo {
    std::optional<QString> ip;
    std::optional<QString> countryCode;
    std::optional<QString> countryName;
    std::optional<QString> regionCode;
    std::optional<QString> regionName;
    std::optional<QString> city;
    std::optional<QString> zipCode;
    std::optional<QString> timeZone;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<qint64> metroCode;

    /// Absent when the text is not a JSON object or a field has the wrong type (`error` says
    /// which); null and missing keys leave fields absent.
    static std::optional<RadioAPIGeo> fromJson(const QByteArray& json, QString* error = nullptr);
};

} // namespace tonewell
