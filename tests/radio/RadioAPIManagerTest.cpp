/*
 * Tests RadioAPIManager against a FakeRadioBrowser server on the loopback, with a temporary home
 * that holds the defaults plist and the data cache. Each test builds a manager through manager(),
 * then calls a request method with an owner QObject and a completion. It then checks what
 * Deliveries collected: a cached list delivered at once, the network's answer or an APIError, and
 * in what order. Some tests also steer the fake server through control() and setMode(), and read
 * back the request paths and user agents it logged.
 */
#include "radio/RadioAPIManager.h"

#include "platform/defaults/UserDefaults.h"
#include "radio/FakeRadioBrowser.h"
#include "store/DataCache.h"
#include "store/DefaultManager.h"
#include "support/LogCapture.h"
#include "support/TestWait.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

using Result = RadioAPIManager::Result;

class RadioAPIManagerTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so m_home exists before m_defaults and m_cache take
    // paths inside it, and m_settings wraps an already built m_defaults.
    RadioAPIManagerTest()
        : m_defaults(m_home.filePath(QStringLiteral("defaults.plist")))
        , m_settings(m_defaults)
        , m_cache(DataCache::defaultName, m_home.filePath(QStringLiteral("cache"))) {}

    // The fake server is filled in only when the config names no servers and its server list URL
    // is not on 127.0.0.1. A default config therefore talks to m_server directly, while a config
    // with a loopback serverListUrl has to discover its servers. The geo lookup always points at
    // the fake server.
    std::unique_ptr<RadioAPIManager> manager(RadioAPIConfig config = {}) {
        if (config.servers.isEmpty() && config.serverListUrl.host() != u"127.0.0.1")
            config.servers = {QUrl(m_server.url())};
        config.geoUrl = QUrl(m_server.url());
        return std::make_unique<RadioAPIManager>(std::move(config), m_cache, m_settings);
    }

    /// Collects every delivery of one request; `settled` once the network's outcome is in.
    struct Deliveries {
        // One entry per call of the completion: a cached list followed by the network's outcome
        // gives two.
        QList<Result> results;
        RadioAPIManager::Completion completion() {
            // Captures this, so the Deliveries object has to outlive every call the manager may
            // still make.
            return [this](const Result& result) { results << result; };
        }
        bool waitFor(int count) {
            // Spins the event loop until count deliveries arrived, and returns false after 20 s
            // without them.
            return QTest::qWaitFor([&] { return results.size() >= count; }, 20000);
        }
        QStringList names(int index) const {
            QStringList names;
            // std::get throws if this entry is an APIError, so call names() only on list
            // deliveries; a station without a name gives an empty string, which keeps the count
            // equal to the list size.
            for (const auto& station : std::get<QList<RadioChannelResponse>>(results.at(index)))
                names << station.name.value_or(QString());
            return names;
        }
        bool isError(int index, APIError::Kind kind) const {
            // get_if gives null for a list delivery, so isError() is then false.
            const auto* error = std::get_if<APIError>(&results.at(index));
            return error && error->kind == kind;
        }
    };

    QTemporaryDir m_home;
    UserDefaults m_defaults;
    DefaultManager m_settings;
    DataCache m_cache;
    test::FakeRadioBrowser m_server;
    // The owner handed to every request; gonePageGetsNothing uses a short-lived owner instead.
    QObject m_screen;
};

TEST_F(RadioAPIManagerTest, cachedListComesFirstThenTheNetworksFailure) {
    auto api = manager();
    Deliveries first;
    api->topVoted(20, &m_screen, first.completion());
    ASSERT_TRUE(first.waitFor(1));
    ASSERT_EQ(first.names(0).size(), 20);
    EXPECT_EQ(first.names(0).first(), QStringLiteral("Top Voted 1"));

    // With a cached list the answer is there before the network's, and the fresh answer only
    // goes to the cache.
    Deliveries second;
    api->topVoted(20, &m_screen, second.completion());
    // The cached list is delivered inside the call itself, before any event loop runs, so exactly
    // one result is already here.
    ASSERT_EQ(second.results.size(), 1);
    EXPECT_EQ(second.names(0), first.names(0));
    // A second request reaching the server shows the refresh still went out behind the cached
    // answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.requests().size() >= 2; }, 20000));
    // Passes unless the timers ran out and a second delivery came in: the fresh list only updates
    // the cache.
    EXPECT_FALSE(test::waitPastTimers(std::chrono::milliseconds(200)) && second.results.size() > 1);

    // With the server gone, the cached list still comes at once, and the failed fetch follows as
    // the second delivery.
    m_server.stop();
    Deliveries offline;
    api->topVoted(20, &m_screen, offline.completion());
    ASSERT_EQ(offline.results.size(), 1);
    EXPECT_EQ(offline.names(0), first.names(0));
    ASSERT_TRUE(offline.waitFor(2));
    EXPECT_TRUE(offline.isError(1, APIError::Kind::failedToGetData));

    // Nothing cached and no network: only the failure.
    Deliveries uncached;
    // topClicked was never fetched, so there is nothing cached to deliver first.
    api->topClicked(20, &m_screen, uncached.completion());
    ASSERT_TRUE(uncached.waitFor(1));
    EXPECT_TRUE(uncached.isError(0, APIError::Kind::failedToGetData));
    EXPECT_EQ(uncached.results.size(), 1);
}

TEST_F(RadioAPIManagerTest, unreadableCacheEntryIsLoggedAndCountsAsAbsent) {
    auto api = manager();
    // Built the same way the manager forms its cache key, so the entry stored below is the one
    // topClicked looks up.
    const QString key = api->directoryUrl(QStringLiteral("/json/stations/topclick/20"))
                            .toString(QUrl::FullyEncoded);
    // A numeric name makes decoding fail, as in RadioChannelResponseTest.
    m_cache.storeData(key, "[{\"name\": 12}]");
    test::LogCapture log;
    Deliveries list;
    api->topClicked(20, &m_screen, list.completion());
    // An entry that cannot be decoded is not delivered, so nothing comes before the network
    // answers.
    EXPECT_TRUE(list.results.isEmpty());
    ASSERT_TRUE(list.waitFor(1));
    EXPECT_EQ(list.names(0).size(), 20);
    // The failed read is logged under the tonewell.radio category.
    EXPECT_TRUE(log.messages(QStringLiteral("tonewell.radio")).first().startsWith(u"Read error "));
    // The network's answer replaced it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Done once the stored bytes decode as a station list again.
            const auto cached = m_cache.data(key);
            return cached && std::holds_alternative<QList<RadioChannelResponse>>(
                                 decodeRadioChannels(*cached));
        },
        20000));
}

TEST_F(RadioAPIManagerTest, freshInstallAsksForUSThenStoresTheDetectedCountry) {
    auto api = manager();
    Deliveries first;
    // No country stored yet, so the US list is asked for while the geo lookup runs beside it.
    api->stationsOfUserCountry(&m_screen, first.completion());
    ASSERT_TRUE(first.waitFor(1));
    EXPECT_EQ(first.names(0).first(), QStringLiteral("US Station 1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_settings.radioUserCountry().has_value(); }, 20000));
    EXPECT_EQ(m_settings.radioUserCountry(), QStringLiteral("DE"));

    // A geo answer without a country leaves the stored one.
    m_server.control(QStringLiteral("country="));
    Deliveries second;
    api->stationsOfUserCountry(&m_screen, second.completion());
    ASSERT_TRUE(second.waitFor(1));
    // The country stored on the first call decides the list now.
    EXPECT_EQ(second.names(0).first(), QStringLiteral("DE Station 1"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_server.requests().count(QStringLiteral("/api/geo")) == 2; }, 20000));
    EXPECT_TRUE(test::waitPastTimers(std::chrono::milliseconds(100)));
    EXPECT_EQ(m_settings.radioUserCountry(), QStringLiteral("DE"));
    EXPECT_TRUE(m_server.requests().contains(u"/json/stations/bycountrycodeexact/US"));
}

TEST_F(RadioAPIManagerTest, searchTextReachesTheServerIntact) {
    auto api = manager();
    // Each text holds characters that break or change a query string unless encoded: &, #, +, =,
    // ?, % and a non-ASCII letter.
    const QString texts[] = {QStringLiteral("Rock & Roll #1 Radio"), QStringLiteral("a+b=c?d"),
                             QStringLiteral("100% Jazz"), QStringLiteral("Öl / Café")};
    for (const QString& text : texts) {
        Deliveries search;
        // Spaces around the text are stripped before sending and before storing it; true means a
        // request was made.
        ASSERT_TRUE(api->searchStations(QStringLiteral("  ") + text + QStringLiteral("\n"),
                                        &m_screen, search.completion()));
        ASSERT_TRUE(search.waitFor(1));
        ASSERT_TRUE(std::holds_alternative<QList<RadioChannelResponse>>(search.results.at(0)));
        const QUrl asked(m_server.requests().last());
        EXPECT_EQ(asked.path(), QStringLiteral("/json/stations/search"));
        // The query is split in its encoded form and only the name value is decoded, so the check
        // sees exactly what the server got.
        EXPECT_EQ(QUrlQuery(asked.query(QUrl::FullyEncoded))
                      .queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded),
                  text);
        EXPECT_EQ(m_settings.lastSearchedRadioStation(), text);
    }
    Deliveries found;
    api->searchStations(QStringLiteral("Rock & Roll #1"), &m_screen, found.completion());
    ASSERT_TRUE(found.waitFor(1));
    EXPECT_EQ(found.names(0), QStringList{QStringLiteral("Rock & Roll #1 Radio")});

    const qsizetype asked = m_server.requests().size();
    Deliveries blank;
    // Text that is blank once trimmed returns false, sends no request and never calls the
    // completion.
    EXPECT_FALSE(api->searchStations(QStringLiteral(" \n\t"), &m_screen, blank.completion()));
    EXPECT_TRUE(test::waitPastTimers(std::chrono::milliseconds(100)));
    EXPECT_EQ(m_server.requests().size(), asked);
    EXPECT_TRUE(blank.results.isEmpty());
}

TEST_F(RadioAPIManagerTest, repeatedSearchIsCachedAndAlwaysDeliversTheFreshList) {
    auto api = manager();
    Deliveries none;
    // No last search is stored yet, so there is nothing to repeat.
    EXPECT_FALSE(api->repeatLastSearch(&m_screen, none.completion()));

    m_settings.set(DefaultManager::lastSearchedRadioStationKey, QStringLiteral("jazz"));
    Deliveries first;
    ASSERT_TRUE(api->repeatLastSearch(&m_screen, first.completion()));
    ASSERT_TRUE(first.waitFor(1));
    EXPECT_EQ(first.names(0),
              (QStringList{QStringLiteral("Jazz Lounge"), QStringLiteral("Smooth Jazz Nights")}));
    Deliveries second;
    ASSERT_TRUE(api->repeatLastSearch(&m_screen, second.completion()));
    // The cached list arrives during the call.
    EXPECT_EQ(second.results.size(), 1);
    // Unlike topVoted, a repeated search also delivers the network's list as a second result.
    ASSERT_TRUE(second.waitFor(2));
    EXPECT_EQ(second.names(1), first.names(0));
    const QStringList agents = m_server.userAgents();
    ASSERT_FALSE(agents.isEmpty());
    // Every request carried the same User-Agent, made from the version macro.
    for (const QString& agent : agents)
        EXPECT_EQ(agent, QStringLiteral("Tonewell/" TONEWELL_VERSION));
}

TEST_F(RadioAPIManagerTest, anUnreachableServerHandsOverToTheNext) {
    // Port 9 on the loopback refuses connections.
    RadioAPIConfig listed;
    // Listed order: the refusing server comes first, so the answer proves the manager moved on to
    // the second one.
    listed.servers = {QUrl(QStringLiteral("http://127.0.0.1:9")), QUrl(m_server.url())};
    auto api = manager(listed);
    Deliveries first;
    api->topVoted(5, &m_screen, first.completion());
    ASSERT_TRUE(first.waitFor(1));
    EXPECT_EQ(first.names(0).size(), 5);

    // From the directory's published list, in whatever order it is picked.
    m_server.control(QStringLiteral("servers=127.0.0.1:9,127.0.0.1:%1").arg(m_server.port()));
    RadioAPIConfig published;
    published.serverListUrl = QUrl(m_server.url() + QStringLiteral("/json/servers"));
    auto discovering = manager(published);
    // Three rounds, so each works whichever server is picked first.
    for (int round = 0; round < 3; ++round) {
        Deliveries list;
        discovering->topClicked(3, &m_screen, list.completion());
        ASSERT_TRUE(list.waitFor(1));
        ASSERT_EQ(list.names(0).size(), 3) << round;
    }
    // The server list is fetched once and then reused.
    EXPECT_EQ(m_server.requests().count(QStringLiteral("/json/servers")), 1);
}

TEST_F(RadioAPIManagerTest, badAnswersEndInAClearError) {
    struct Case {
        const char* mode;
        std::optional<APIError::Kind> error; ///< none: the list is delivered
        const char* description;
    };
    const Case cases[] = {
        {"malformed", APIError::Kind::decodingFailed, "not JSON"},
        {"huge", APIError::Kind::failedToGetData, "larger than"},
        {"hang", APIError::Kind::failedToGetData, "no answer"},
        {"fail", APIError::Kind::failedToGetData, ""},
        {"redirect-5", std::nullopt, ""},
        {"redirect-6", APIError::Kind::failedToGetData, ""},
        {"redirect-ftp", APIError::Kind::failedToGetData, "not http or https"},
        {"long-name", std::nullopt, ""},
    };
    RadioAPIConfig config;
    // Short enough that the hang case fails quickly.
    config.timeout = std::chrono::milliseconds(700);
    auto api = manager(config);
    for (const Case& c : cases) {
        m_server.setMode(QString::fromLatin1(c.mode));
        Deliveries list;
        api->stationByUuid(QStringLiteral("00000000-0000-4000-8000-000000000100"), &m_screen,
                           list.completion());
        ASSERT_TRUE(list.waitFor(1)) << c.mode;
        const auto* error = std::get_if<APIError>(&list.results.at(0));
        if (!c.error) {
            EXPECT_EQ(error, nullptr) << c.mode << " " << error->description.toStdString();
            continue;
        }
        ASSERT_NE(error, nullptr) << c.mode;
        EXPECT_EQ(error->kind, *c.error) << c.mode;
        // An empty description matches any text, so those cases only check the kind.
        EXPECT_TRUE(error->description.contains(QLatin1StringView(c.description)))
            << c.mode << ": " << error->description.toStdString();
    }
}

TEST_F(RadioAPIManagerTest, stationsWithoutAWebAddressDecodeButDoNotPlay) {
    auto api = manager();
    // The fake answers with stations whose addresses are not usable web addresses.
    m_server.setMode(QStringLiteral("bad-urls"));
    Deliveries list;
    api->topVoted(3, &m_screen, list.completion());
    ASSERT_TRUE(list.waitFor(1));
    const auto stations = std::get<QList<RadioChannelResponse>>(list.results.at(0));
    ASSERT_EQ(stations.size(), 3);
    for (const auto& station : stations)
        EXPECT_FALSE(station.isPlayable()) << station.url->toStdString();
}

TEST_F(RadioAPIManagerTest, gonePageGetsNothing) {
    auto api = manager();
    Deliveries list;
    {
        QObject page;
        // The page is destroyed as the block ends, before any answer can arrive.
        api->topVoted(3, &page, list.completion());
    }
    // The click report's request serves as a marker that the server has moved past the topvote
    // request sent before it.
    api->reportClick(QStringLiteral("00000000-0000-4000-8000-000000000100"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return m_server.requests().contains(u"/json/url/00000000-0000-4000-8000-000000000100");
        },
        20000));
    EXPECT_TRUE(m_server.requests().contains(u"/json/stations/topvote/3"));
    EXPECT_TRUE(test::waitPastTimers(std::chrono::milliseconds(200)));
    // The request went out, yet its owner is gone, so the completion was never called.
    EXPECT_TRUE(list.results.isEmpty());
}

} // namespace
} // namespace tonewell
