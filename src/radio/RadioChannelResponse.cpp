#include "radio/RadioChannelResponse.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>
#include <array>

namespace tonewell {
namespace {

using R = RadioChannelResponse;
using Member = std::variant<std::optional<QString> R::*, std::optional<qint64> R::*,
                            std::optional<double> R::*, std::optional<bool> R::*, qint64 R::*>;

struct Field {
    QLatin1StringView key;
    Member member;
};

// In the directory's order, which is also the order they are written in.
const std::array<Field, 35> fields{{
    {QLatin1StringView("changeuuid"), &R::changeuuid},
    {QLatin1StringView("stationuuid"), &R::stationuuid},
    {QLatin1StringView("serveruuid"), &R::serveruuid},
    {QLatin1StringView("name"), &R::name},
    {QLatin1StringView("url"), &R::url},
    {QLatin1StringView("url_resolved"), &R::urlResolved},
    {QLatin1StringView("homepage"), &R::homepage},
    {QLatin1StringView("favicon"), &R::favicon},
    {QLatin1StringView("tags"), &R::tags},
    {QLatin1StringView("country"), &R::country},
    {QLatin1StringView("countrycode"), &R::countrycode},
    {QLatin1StringView("state"), &R::state},
    {QLatin1StringView("language"), &R::language},
    {QLatin1StringView("languagecodes"), &R::languagecodes},
    {QLatin1StringView("votes"), &R::votes},
    {QLatin1StringView("lastchangetime"), &R::lastchangetime},
    {QLatin1StringView("lastchangetime_iso8601"), &R::lastchangetimeIso8601},
    {QLatin1StringView("codec"), &R::codec},
    {QLatin1StringView("bitrate"), &R::bitrate},
    {QLatin1StringView("hls"), &R::hls},
    {QLatin1StringView("lastcheckok"), &R::lastcheckok},
    {QLatin1StringView("lastchecktime"), &R::lastchecktime},
    {QLatin1StringView("lastchecktime_iso8601"), &R::lastchecktimeIso8601},
    {QLatin1StringView("lastcheckoktime"), &R::lastcheckoktime},
    {QLatin1StringView("lastcheckoktime_iso8601"), &R::lastcheckoktimeIso8601},
    {QLatin1StringView("lastlocalchecktime"), &R::lastlocalchecktime},
    {QLatin1StringView("lastlocalchecktime_iso8601"), &R::lastlocalchecktimeIso8601},
    {QLatin1StringView("clicktimestamp"), &R::clicktimestamp},
    {QLatin1StringView("clicktimestamp_iso8601"), &R::clicktimestampIso8601},
    {QLatin1StringView("clickcount"), &R::clickcount},
    {QLatin1StringView("clicktrend"), &R::clicktrend},
    {QLatin1StringView("ssl_error"), &R::sslError},
    {QLatin1StringView("geo_lat"), &R::geoLat},
    {QLatin1StringView("geo_long"), &R::geoLong},
    {QLatin1StringView("has_extended_info"), &R::hasExtendedInfo},
}};

std::optional<qint64> integerOf(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const qint64 integer = value.toInteger();
    if (static_cast<double>(integer) != value.toDouble())
        return std::nullopt;
    return integer;
}

// Empty when the value fits the field; else what is wrong with it. Null leaves the field absent.
QString assign(R& record, const Field& field, const QJsonValue& value) {
    if (value.isNull() || value.isUndefined()) {
        if (std::holds_alternative<qint64 R::*>(field.member))
            return QStringLiteral("is required");
        return {};
    }
    return std::visit(
        [&](auto member) -> QString {
            using T = std::remove_reference_t<decltype(record.*member)>;
            if constexpr (std::is_same_v<T, std::optional<QString>>) {
                if (!value.isString())
                    return QStringLiteral("is not a string");
                record.*member = value.toString();
            } else if constexpr (std::is_same_v<T, std::optional<double>>) {
                if (!value.isDouble())
                    return QStringLiteral("is not a number");
                record.*member = value.toDouble();
            } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
                if (!value.isBool())
                    return QStringLiteral("is not true or false");
                record.*member = value.toBool();
            } else {
                const auto integer = integerOf(value);
                if (!integer)
                    return QStringLiteral("is not an integer");
                record.*member = *integer;
            }
            return {};
        },
        field.member);
}

} // namespace

QString cleanedStationText(const QString& text) {
    QString cleaned = text;
    for (QChar& c : cleaned) {
        const auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            c = u' ';
    }
    return cleaned;
}

QString RadioChannelResponse::subtitle() const {
    QStringList parts;
    if (country && !country->isEmpty())
        parts << *country;
    if (bitrate != 0)
        parts << QString::number(bitrate) + QStringLiteral("kbps");
    return parts.join(QStringLiteral(" | "));
}

bool RadioChannelResponse::isPlayable() const {
    return url && isPlayableUrl(*url);
}

bool RadioChannelResponse::isPlayableUrl(const QString& text) {
    const QUrl address(text.trimmed(), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    return address.isValid() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !address.host().isEmpty();
}

RadioChannel RadioChannelResponse::toChannel() const {
    RadioChannel channel;
    channel.name = name;
    channel.url = url;
    channel.url_resolved = urlResolved;
    channel.homepage = homepage;
    channel.favicon = favicon;
    channel.country = country;
    channel.countrycode = countrycode;
    channel.language = language;
    channel.languagecodes = languagecodes;
    channel.bitrate = bitrate;
    return channel;
}

RadioChannelResponse RadioChannelResponse::fromChannel(const RadioChannel& channel) {
    RadioChannelResponse record;
    record.name = channel.name;
    record.url = channel.url;
    record.urlResolved = channel.url_resolved;
    record.homepage = channel.homepage;
    record.favicon = channel.favicon;
    record.country = channel.country;
    record.countrycode = channel.countrycode;
    record.language = channel.language;
    record.languagecodes = channel.languagecodes;
    record.bitrate = channel.bitrate;
    return record;
}

QJsonObject RadioChannelResponse::toJson() const {
    QJsonObject object;
    for (const Field& field : fields) {
        std::visit(
            [&](auto member) {
                const auto& value = this->*member;
                using T = std::remove_cvref_t<decltype(value)>;
                if constexpr (std::is_same_v<T, qint64>) {
                    object.insert(field.key, value);
                } else if (value) {
                    object.insert(field.key, *value);
                }
            },
            field.member);
    }
    return object;
}

std::variant<RadioChannelResponse, RadioDecodeError> decodeRadioChannel(const QJsonObject& object) {
    RadioChannelResponse record;
    // Looking each known key up compares in place; walking the object would build every key.
    for (const Field& field : fields) {
        const QString problem = assign(record, field, object.value(field.key));
        if (!problem.isEmpty())
            return RadioDecodeError{QStringLiteral("\"%1\" %2").arg(field.key, problem)};
    }
    return record;
}

std::variant<QList<RadioChannelResponse>, RadioDecodeError>
decodeRadioChannels(const QJsonArray& array) {
    QList<RadioChannelResponse> records;
    records.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue item = array.at(i);
        if (!item.isObject())
            return RadioDecodeError{QStringLiteral("station %1 is not an object").arg(i)};
        auto decoded = decodeRadioChannel(item.toObject());
        if (auto* error = std::get_if<RadioDecodeError>(&decoded))
            return RadioDecodeError{
                QStringLiteral("station %1: %2").arg(i).arg(error->description)};
        records.append(std::move(std::get<RadioChannelResponse>(decoded)));
    }
    return records;
}

std::variant<QList<RadioChannelResponse>, RadioDecodeError>
decodeRadioChannels(const QByteArray& json) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return RadioDecodeError{QStringLiteral("not JSON: %1 at offset %2")
                                    .arg(parseError.errorString())
                                    .arg(parseError.offset)};
    if (!document.isArray())
        return RadioDecodeError{QStringLiteral("the answer is not a list of stations")};
    return decodeRadioChannels(document.array());
}

QJsonArray encodeRadioChannels(const QList<RadioChannelResponse>& channels) {
    QJsonArray array;
    for (const RadioChannelResponse& channel : channels)
        array.append(channel.toJson());
    return array;
}

} // namespace tonewell
