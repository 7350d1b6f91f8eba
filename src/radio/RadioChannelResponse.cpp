/*
 * Decodes the radio directory's JSON station lists into RadioChannelResponse records with
 * simdjson, and writes records back out as QJsonObjects, both driven by one table that pairs each
 * directory key with a member pointer. decodeRadioChannels walks the array, decodeRadioChannel
 * looks each key up in the table through fieldNamed, and assign converts the value by the member's
 * type. The first bad value ends the whole decode with an error naming the station's position and
 * the key. toJson walks the same table, and small helpers build the subtitle, check playability,
 * clean text and convert to and from the stored RadioChannel.
 */
#include "radio/RadioChannelResponse.h"

#include <QUrl>
#include <array>
#include <cmath>
#include <simdjson.h>
#include <string_view>

namespace tonewell {
namespace {

using R = RadioChannelResponse;
using Member = std::variant<std::optional<QString> R::*, std::optional<qint64> R::*,
                            std::optional<double> R::*, std::optional<bool> R::*, qint64 R::*>;

// A directory key and the member it fills; the alternative held in Member picks how assign
// converts the value, and the plain qint64 alternative (bitrate) marks the one field that may not
// be null.
struct Field {
    std::string_view key;
    Member member;

    // The keys point at the table's string literals, which live for the whole program, so the view
    // never dangles.
    QLatin1StringView text() const {
        return QLatin1StringView(key.data(), static_cast<qsizetype>(key.size()));
    }
};

// In the directory's order, which is also the order they are written in.
const std::array<Field, 35> fields{{
    {"changeuuid", &R::changeuuid},
    {"stationuuid", &R::stationuuid},
    {"serveruuid", &R::serveruuid},
    {"name", &R::name},
    {"url", &R::url},
    {"url_resolved", &R::urlResolved},
    {"homepage", &R::homepage},
    {"favicon", &R::favicon},
    {"tags", &R::tags},
    {"country", &R::country},
    {"countrycode", &R::countrycode},
    {"state", &R::state},
    {"language", &R::language},
    {"languagecodes", &R::languagecodes},
    {"votes", &R::votes},
    {"lastchangetime", &R::lastchangetime},
    {"lastchangetime_iso8601", &R::lastchangetimeIso8601},
    {"codec", &R::codec},
    {"bitrate", &R::bitrate},
    {"hls", &R::hls},
    {"lastcheckok", &R::lastcheckok},
    {"lastchecktime", &R::lastchecktime},
    {"lastchecktime_iso8601", &R::lastchecktimeIso8601},
    {"lastcheckoktime", &R::lastcheckoktime},
    {"lastcheckoktime_iso8601", &R::lastcheckoktimeIso8601},
    {"lastlocalchecktime", &R::lastlocalchecktime},
    {"lastlocalchecktime_iso8601", &R::lastlocalchecktimeIso8601},
    {"clicktimestamp", &R::clicktimestamp},
    {"clicktimestamp_iso8601", &R::clicktimestampIso8601},
    {"clickcount", &R::clickcount},
    {"clicktrend", &R::clicktrend},
    {"ssl_error", &R::sslError},
    {"geo_lat", &R::geoLat},
    {"geo_long", &R::geoLong},
    {"has_extended_info", &R::hasExtendedInfo},
}};

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Empty when the value fits the field; else what is wrong with it. Null leaves the field absent.
QString assign(R& record, const Field& field, simdjson::dom::element value) {
    // A JSON null is refused for the required plain qint64 member; for every optional member it
    // resets the value, so a null after an earlier value for the same key leaves the field absent.
    if (value.is_null()) {
        if (std::holds_alternative<qint64 R::*>(field.member))
            return QStringLiteral("is required");
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(record.*member)>;
                // The qint64 alternative was refused above, but this lambda is still compiled for
                // it and nullopt cannot be assigned to a plain integer, hence the compile-time
                // guard.
                if constexpr (!std::is_same_v<T, qint64>)
                    record.*member = std::nullopt;
            },
            field.member);
        return {};
    }
    // The branch is picked at compile time from the member's type; each get(...) returns an error
    // code, nonzero meaning the value has another JSON type.
    return std::visit(
        [&](auto member) -> QString {
            using T = std::remove_reference_t<decltype(record.*member)>;
            if constexpr (std::is_same_v<T, std::optional<QString>>) {
                std::string_view text;
                if (value.get_string().get(text))
                    return QStringLiteral("is not a string");
                record.*member = fromUtf8(text);
            } else if constexpr (std::is_same_v<T, std::optional<double>>) {
                double number = 0;
                // get_double also accepts JSON integers, so geo_lat 52 is stored as 52.0.
                if (!value.is_number() || value.get_double().get(number))
                    return QStringLiteral("is not a number");
                record.*member = number;
            } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
                bool flag = false;
                if (value.get_bool().get(flag))
                    return QStringLiteral("is not true or false");
                record.*member = flag;
            } else {
                // Both optional<qint64> members and the plain bitrate land here.
                int64_t integer = 0;
                double number = 0;
                // 3.0 counts as the integer 3, as any JSON reader of numbers would take it.
                if (value.get_int64().get(integer) != simdjson::SUCCESS) {
                    // A double is taken only when it is whole and below 2^63 in magnitude, so the
                    // cast is defined: 128.0 gives 128, while 128.5 and 1e19 are refused; an
                    // unsigned integer above the int64 range fails get_int64 and is not a double,
                    // so it is refused too.
                    if (!value.is_double() || value.get_double().get(number) ||
                        std::trunc(number) != number || std::abs(number) >= 0x1p63)
                        return QStringLiteral("is not an integer");
                    integer = static_cast<int64_t>(number);
                }
                record.*member = static_cast<qint64>(integer);
            }
            return {};
        },
        field.member);
}

// Returns the table entry for a key, or null for a key the table lacks; `next` is the caller's
// cursor. After "name" (index 3) it is 4, so "url" matches in one comparison; an out-of-order key
// falls back to a full scan and moves the cursor to just after that match.
const Field* fieldNamed(std::string_view key, std::size_t& next) {
    // The directory writes its keys in one order, so the next field is nearly always the one.
    if (next < fields.size() && fields[next].key == key)
        return &fields[next++];
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key == key) {
            next = i + 1;
            return &fields[i];
        }
    }
    return nullptr;
}

// Unknown keys are skipped and a repeated key is assigned again, the last value winning.
std::variant<RadioChannelResponse, RadioDecodeError>
decodeRadioChannel(simdjson::dom::object object) {
    RadioChannelResponse record;
    bool hasBitrate = false;
    std::size_t next = 0;
    for (const simdjson::dom::key_value_pair field : object) {
        const Field* known = fieldNamed(field.key, next);
        if (!known)
            continue;
        const QString problem = assign(record, *known, field.value);
        if (!problem.isEmpty())
            return RadioDecodeError{QStringLiteral("\"%1\" %2").arg(known->text(), problem)};
        // Reached only after a successful assign, so bitrate counts as present only with a
        // non-null integer; a missing key fails below, a null one fails in assign.
        hasBitrate = hasBitrate || known->key == "bitrate";
    }
    if (!hasBitrate)
        return RadioDecodeError{QStringLiteral("\"bitrate\" is required")};
    return record;
}

} // namespace

// Each UTF-16 unit is replaced one for one, so length and positions stay the same: "A\nB" becomes
// "A B", and tab, being a control character, also becomes a space.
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

// Country "Germany" with bitrate 128 gives "Germany | 128kbps"; a null or empty country with 128
// gives "128kbps".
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

// Only these ten fields carry over; every other field, stationuuid included, is lost in a round
// trip through RadioChannel.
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

// Fields RadioChannel lacks stay absent, so the result's toJson omits them.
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

// Written in table order: bitrate is always written, 0 included, and each optional field only when
// it holds a value.
QJsonObject RadioChannelResponse::toJson() const {
    QJsonObject object;
    for (const Field& field : fields) {
        std::visit(
            [&](auto member) {
                const auto& value = this->*member;
                using T = std::remove_cvref_t<decltype(value)>;
                if constexpr (std::is_same_v<T, qint64>) {
                    object.insert(field.text(), value);
                } else if (value) {
                    object.insert(field.text(), *value);
                }
            },
            field.member);
    }
    return object;
}

// The first failure ends decoding, and no partial list is returned; an empty array gives an empty
// list.
std::variant<QList<RadioChannelResponse>, RadioDecodeError>
decodeRadioChannels(const QByteArray& json) {
    // simdjson validates the whole text first; QJsonDocument took most of a country list's time.
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    // Non-JSON text, an empty body included, ends here with simdjson's own message.
    if (const auto error =
            parser.parse(json.constData(), static_cast<std::size_t>(json.size())).get(root))
        return RadioDecodeError{
            QStringLiteral("not JSON: %1").arg(QString::fromUtf8(simdjson::error_message(error)))};
    simdjson::dom::array array;
    if (root.get_array().get(array))
        return RadioDecodeError{QStringLiteral("the answer is not a list of stations")};

    QList<RadioChannelResponse> records;
    records.reserve(static_cast<qsizetype>(array.size()));
    // Positions count from 0 and appear in errors, such as "station 2: \"bitrate\" is required".
    qsizetype i = 0;
    for (const simdjson::dom::element item : array) {
        simdjson::dom::object object;
        if (item.get_object().get(object))
            return RadioDecodeError{QStringLiteral("station %1 is not an object").arg(i)};
        auto decoded = decodeRadioChannel(object);
        if (auto* error = std::get_if<RadioDecodeError>(&decoded))
            return RadioDecodeError{
                QStringLiteral("station %1: %2").arg(i).arg(error->description)};
        // The parser is local, so each string it holds has already been copied into a QString by
        // fromUtf8 before the parser goes away.
        records.append(std::move(std::get<RadioChannelResponse>(decoded)));
        ++i;
    }
    return records;
}

QJsonArray encodeRadioChannels(const QList<RadioChannelResponse>& channels) {
    QJsonArray array;
    for (const RadioChannelResponse& channel : channels)
        array.append(channel.toJson());
    return array;
}

} // namespace tonewell
