/*
 * Tests the station JSON codec and RadioChannelResponse's own helpers. decodeRadioChannels returns
 * either a station list or a RadioDecodeError, and encodeRadioChannels must produce something it
 * can read back. The tests check which answers are accepted whole or refused whole, how subtitle()
 * and isPlayable() behave, and how a station converts to and from the RadioChannel store record.
 * The fixture file is read from the path in the RADIO_FIXTURES macro.
 */
#include "radio/RadioChannelResponse.h"

#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

QByteArray fixture() {
    QFile file(QStringLiteral(RADIO_FIXTURES "/stations.json"));
    // EXPECT, not ASSERT, because ASSERT cannot return from a function returning a value; on
    // failure this gives empty bytes, which the decoder refuses.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

TEST(RadioChannelResponse, decodesTheDirectorysAnswerWithNullsAndUnknownKeys) {
    auto decoded = decodeRadioChannels(fixture());
    ASSERT_TRUE(std::holds_alternative<QList<RadioChannelResponse>>(decoded))
        << std::get<RadioDecodeError>(decoded).description.toStdString();
    const auto stations = std::get<QList<RadioChannelResponse>>(decoded);
    ASSERT_EQ(stations.size(), 3);

    const RadioChannelResponse& first = stations[0];
    EXPECT_EQ(first.name, QStringLiteral("538"));
    EXPECT_EQ(first.stationuuid, QStringLiteral("6c95ccdb-ca0a-4c59-a660-96e56ef2dca9"));
    // JSON nulls decode to empty optionals.
    EXPECT_FALSE(first.serveruuid.has_value());
    EXPECT_FALSE(first.geoLat.has_value());
    EXPECT_EQ(first.country, QString());
    EXPECT_EQ(first.bitrate, 128);
    EXPECT_EQ(first.votes, 173);
    EXPECT_EQ(first.hasExtendedInfo, false);

    const RadioChannelResponse& second = stations[1];
    EXPECT_EQ(second.urlResolved, QStringLiteral("https://icecast.walmradio.com:8443/classic"));
    EXPECT_EQ(second.lastcheckoktimeIso8601, QStringLiteral("2026-09-26T08:46:59Z"));
    EXPECT_DOUBLE_EQ(*second.geoLat, 40.75166);
    EXPECT_DOUBLE_EQ(*second.geoLong, -73.97538);
    EXPECT_EQ(second.clickcount, 792);
    EXPECT_EQ(second.hasExtendedInfo, true);
}

TEST(RadioChannelResponse, encodesToWhatItDecodesFrom) {
    const auto stations = std::get<QList<RadioChannelResponse>>(decodeRadioChannels(fixture()));
    const QByteArray encoded = QJsonDocument(encodeRadioChannels(stations)).toJson();
    const auto again = decodeRadioChannels(encoded);
    ASSERT_TRUE(std::holds_alternative<QList<RadioChannelResponse>>(again));
    // The round trip has to reproduce every field, including the nulls.
    EXPECT_EQ(std::get<QList<RadioChannelResponse>>(again), stations);
    // The directory's own keys, not the member names.
    EXPECT_TRUE(encoded.contains("\"url_resolved\""));
    EXPECT_TRUE(encoded.contains("\"lastchangetime_iso8601\""));
    EXPECT_FALSE(encoded.contains("urlResolved"));
}

TEST(RadioChannelResponse, answersAreAcceptedOrRefusedWhole) {
    struct Case {
        const char* json;
        bool accepted;
    };
    // The cases show a list is refused whole if any one element is bad. bitrate is required and
    // must be a whole number, though 3.0 passes for votes. Nulls are allowed except for bitrate,
    // unknown keys are ignored, and the top level must be a complete array.
    const Case cases[] = {
        {R"([])", true},
        {R"([{"bitrate": 0}])", true},
        {R"([{"bitrate": 64, "name": null, "votes": null, "geo_lat": null, "new_key": [1]}])",
         true},
        {R"([{"bitrate": 64, "votes": 3.0}])", true},
        {R"([{"name": "no bit rate"}])", false},
        {R"([{"bitrate": null}])", false},
        {R"([{"bitrate": "128"}])", false},
        {R"([{"bitrate": 128.5}])", false},
        {R"([{"bitrate": 64, "name": 5}])", false},
        {R"([{"bitrate": 64, "has_extended_info": 1}])", false},
        {R"([{"bitrate": 64}, 7])", false},
        {R"([{"bitrate": 64}, {"name": "x"}])", false},
        {R"({"bitrate": 64})", false},
        {R"([{"bitrate": 64})", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const auto decoded = decodeRadioChannels(QByteArray(c.json));
        EXPECT_EQ(std::holds_alternative<QList<RadioChannelResponse>>(decoded), c.accepted)
            << c.json;
        if (!c.accepted) {
            // Every refusal explains itself.
            EXPECT_FALSE(std::get<RadioDecodeError>(decoded).description.isEmpty()) << c.json;
        }
    }
}

TEST(RadioChannelResponse, subtitleJoinsCountryAndBitRate) {
    struct Case {
        std::optional<QString> country;
        qint64 bitrate;
        QString subtitle;
    };
    // The parts are joined by " | ". A zero bit rate is left out, and so is an empty or missing
    // country; with neither, the subtitle is empty. For example, Germany with 0 gives just
    // "Germany".
    const Case cases[] = {
        {QStringLiteral("Germany"), 128, QStringLiteral("Germany | 128kbps")},
        {QStringLiteral("Germany"), 0, QStringLiteral("Germany")},
        {QString(), 192, QStringLiteral("192kbps")},
        {std::nullopt, 192, QStringLiteral("192kbps")},
        {std::nullopt, 0, QString()},
    };
    for (const Case& c : cases) {
        RadioChannelResponse station;
        station.country = c.country;
        station.bitrate = c.bitrate;
        EXPECT_EQ(station.subtitle(), c.subtitle) << c.subtitle.toStdString();
    }
}

TEST(RadioChannelResponse, onlyHttpAndHttpsAddressesArePlayable) {
    struct Case {
        const char* url;
        bool playable;
    };
    const Case cases[] = {
        {"http://radio.example/stream", true},
        {"https://radio.example:8443/live.mp3", true},
        {"HTTP://radio.example/stream", true},
        {"file:///etc/passwd", false},
        {"ftp://radio.example/stream.mp3", false},
        {"/home/user/song.mp3", false},
        {"radio.example/stream", false},
        {"http://", false},
        {"", false},
    };
    for (const Case& c : cases) {
        RadioChannelResponse station;
        station.url = QString::fromUtf8(c.url);
        EXPECT_EQ(station.isPlayable(), c.playable) << c.url;
    }
    // A default station has no address and is not playable.
    EXPECT_FALSE(RadioChannelResponse{}.isPlayable());
}

TEST(RadioChannelResponse, storeRecordKeepsTheElevenListFields) {
    // The fixture's second station, with countrycode US and bitrate 320.
    auto station = std::get<QList<RadioChannelResponse>>(decodeRadioChannels(fixture()))[1];
    const RadioChannel channel = station.toChannel();
    EXPECT_EQ(channel.name, station.name);
    EXPECT_EQ(channel.url_resolved, station.urlResolved);
    EXPECT_EQ(channel.countrycode, QStringLiteral("US"));
    EXPECT_EQ(channel.bitrate, 320);

    const RadioChannelResponse back = RadioChannelResponse::fromChannel(channel);
    // Only the fields the record keeps are set; every other member stays at its default, and the
    // equality below requires fromChannel to leave them so.
    RadioChannelResponse expected;
    expected.name = station.name;
    expected.url = station.url;
    expected.urlResolved = station.urlResolved;
    expected.homepage = station.homepage;
    expected.favicon = station.favicon;
    expected.country = station.country;
    expected.countrycode = station.countrycode;
    expected.language = station.language;
    expected.languagecodes = station.languagecodes;
    expected.bitrate = station.bitrate;
    EXPECT_EQ(back, expected);
}

} // namespace
} // namespace tonewell
