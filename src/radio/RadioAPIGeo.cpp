/*
 * Parses the geo service's JSON answer into RadioAPIGeo field by field, through tables of JSON
 * keys and member pointers, so each kind of field shares one loop. Null or missing keys leave a
 * field empty. A present value of the wrong type fails the whole parse, with a message in the
 * optional error string.
 */
#include "radio/RadioAPIGeo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace tonewell {

std::optional<RadioAPIGeo> RadioAPIGeo::fromJson(const QByteArray& json, QString* error) {
    // Every failure goes through here, so `error` is set only when the caller passed one, and the
    // result is then always empty.
    const auto fail = [error](const QString& why) -> std::optional<RadioAPIGeo> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("not JSON: ") + parseError.errorString());
    if (!document.isObject())
        return fail(QStringLiteral("the geo answer is not an object"));
    const QJsonObject object = document.object();

    RadioAPIGeo geo;
    const std::pair<const char*, std::optional<QString> RadioAPIGeo::*> strings[] = {
        {"ip", &RadioAPIGeo::ip},
        {"country_code", &RadioAPIGeo::countryCode},
        {"country_name", &RadioAPIGeo::countryName},
        {"region_code", &RadioAPIGeo::regionCode},
        {"region_name", &RadioAPIGeo::regionName},
        {"city", &RadioAPIGeo::city},
        {"zip_code", &RadioAPIGeo::zipCode},
        {"time_zone", &RadioAPIGeo::timeZone},
    };
    for (const auto& [key, member] : strings) {
        const QJsonValue value = object.value(QLatin1StringView(key));
        // JSON null and an absent key are treated alike: the field stays nullopt.
        if (value.isNull() || value.isUndefined())
            continue;
        if (!value.isString())
            return fail(QStringLiteral("\"%1\" is not a string").arg(QLatin1StringView(key)));
        geo.*member = value.toString();
    }
    const std::pair<const char*, std::optional<double> RadioAPIGeo::*> numbers[] = {
        {"latitude", &RadioAPIGeo::latitude},
        {"longitude", &RadioAPIGeo::longitude},
    };
    for (const auto& [key, member] : numbers) {
        const QJsonValue value = object.value(QLatin1StringView(key));
        if (value.isNull() || value.isUndefined())
            continue;
        if (!value.isDouble())
            return fail(QStringLiteral("\"%1\" is not a number").arg(QLatin1StringView(key)));
        geo.*member = value.toDouble();
    }
    const QJsonValue metro = object.value(QLatin1StringView("metro_code"));
    if (!metro.isNull() && !metro.isUndefined()) {
        // JSON numbers arrive as doubles, so metro_code must be a double that survives a round
        // trip through an integer: 807 passes, 807.5 fails.
        if (!metro.isDouble() || static_cast<double>(metro.toInteger()) != metro.toDouble())
            return fail(QStringLiteral("\"metro_code\" is not an integer"));
        geo.metroCode = metro.toInteger();
    }
    return geo;
}

} // namespace tonewell
