/*
 * Tests the radio screens and their list models against a RadioAPIManager aimed at a
 * FakeRadioBrowser, with a LibraryStore database in a temporary home. The home screen fills its
 * sections from the manager and the store, the search screen runs searches through a timer, and
 * the favourites screen edits the store and reports removals through a callback. Tests read rows
 * through names() and the model roles, and replace the player with Started to capture what a tap
 * hands over.
 */
#include "platform/defaults/UserDefaults.h"
#include "radio/FakeRadioBrowser.h"
#include "radio/RadioAPIManager.h"
#include "radio/RadioFavicons.h"
#include "store/DataCache.h"
#include "store/DefaultManager.h"
#include "store/LibraryStore.h"
#include "support/TestWait.h"
#include "ui/FavouriteStationsScreen.h"
#include "ui/RadioHomeScreen.h"
#include "ui/RadioSearchScreen.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

// Reads NameRole row by row, so list order can be compared directly.
QStringList names(const RadioStationListModel& model) {
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.data(model.index(row), RadioStationListModel::NameRole).toString();
    return names;
}

RadioChannelResponse named(const QString& name) {
    RadioChannelResponse station;
    station.name = name;
    // Port 9 on the loopback refuses connections; with country Germany and 128 the subtitle reads
    // "Germany | 128kbps".
    station.url = QStringLiteral("http://127.0.0.1:9/") + name;
    station.country = QStringLiteral("Germany");
    station.bitrate = 128;
    return station;
}

// Keeps the arguments of the last start call and counts the calls.
struct Started {
    QList<RadioChannelResponse> list;
    RadioChannelResponse station;
    bool rotate = false;
    bool reset = false;
    int calls = 0;
    RadioStartStation function() {
        // Captures this, so the Started object has to outlive the screen holding the function.
        return [this](const QList<RadioChannelResponse>& l, const RadioChannelResponse& s, bool ro,
                      bool re) {
            list = l;
            station = s;
            rotate = ro;
            reset = re;
            ++calls;
        };
    }
};

class RadioScreensTest : public ::testing::Test {
protected:
    RadioScreensTest()
        : m_defaults(m_home.filePath(QStringLiteral("defaults.plist")))
        , m_settings(m_defaults)
        , m_cache(DataCache::defaultName, m_home.filePath(QStringLiteral("cache")))
        , m_store(m_home.filePath(QStringLiteral("store.sqlite")), nullptr) {
        RadioAPIConfig config;
        config.servers = {QUrl(m_server.url())};
        config.geoUrl = QUrl(m_server.url());
        // Built in the body because it needs m_server's URL, and m_server is declared, and so
        // constructed, before m_api.
        m_api = std::make_unique<RadioAPIManager>(config, m_cache, m_settings);
    }

    // Counts every logged request whose path contains the search path.
    int searches() const {
        return static_cast<int>(m_server.requests().filter(u"/json/stations/search").size());
    }

    QTemporaryDir m_home;
    UserDefaults m_defaults;
    DefaultManager m_settings;
    DataCache m_cache;
    LibraryStore m_store;
    test::FakeRadioBrowser m_server;
    std::unique_ptr<RadioAPIManager> m_api;
};

TEST_F(RadioScreensTest, homeListsItsSectionsAndShowsSavedListsAtOnce) {
    RadioHomeScreen home(*m_api, m_store, m_settings);
    home.reload();
    // No country detected yet, so the home starts with US.
    EXPECT_EQ(home.countryCode(), QStringLiteral("US"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return home.countryStations()->rowCount() == 5 && home.topVoted()->rowCount() == 20 &&
                   home.topClicked()->rowCount() == 20;
        },
        20000));
    EXPECT_EQ(home.lastSearch()->rowCount(), 0);
    EXPECT_TRUE(home.lastSearchText().isEmpty());
    const RadioStationListModel& top = *home.topVoted();
    EXPECT_EQ(top.data(top.index(0), RadioStationListModel::SubtitleRole).toString(),
              QStringLiteral("The United States Of America | 192kbps"));
    // Waits until the answers and the detected country have been stored before a second home is
    // built.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_api->pendingRequests() == 0; }, 20000));

    // Next visit, another country detected and a search made: the saved lists are there before
    // any answer; the country's list is the detected country's.
    m_settings.set(DefaultManager::lastSearchedRadioStationKey, QStringLiteral("jazz"));
    RadioHomeScreen again(*m_api, m_store, m_settings);
    again.reload();
    // The country the first visit's geo lookup stored.
    EXPECT_EQ(again.countryCode(), QStringLiteral("DE"));
    EXPECT_EQ(again.topVoted()->rowCount(), 20);
    EXPECT_EQ(again.topClicked()->rowCount(), 20);
    // Only the US list was cached, so the DE list starts empty until the network answers.
    EXPECT_EQ(again.countryStations()->rowCount(), 0);
    EXPECT_EQ(again.lastSearchText(), QStringLiteral("jazz"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return names(*again.countryStations()).value(0) == QStringLiteral("DE Station 1") &&
                   again.lastSearch()->rowCount() == 2;
        },
        20000));
}

TEST_F(RadioScreensTest, recentStationsKeepTheTwentyLatestOldestFirst) {
    RadioHomeScreen home(*m_api, m_store, m_settings);
    // As the player page records them: the home's count of recents as the order.
    for (int i = 1; i <= 21; ++i) {
        // The second argument is the current row count, which the store uses as the order; after
        // 21 additions only S2 to S21 remain.
        m_store.addRecentChannel(named(QStringLiteral("S%1").arg(i)).toChannel(),
                                 home.recents()->rowCount());
        home.reload();
    }
    QStringList expected;
    for (int i = 2; i <= 21; ++i)
        expected << QStringLiteral("S%1").arg(i);
    EXPECT_EQ(names(*home.recents()), expected);

    // A replayed station moves to the end; the home reads the list half a second after.
    m_store.addRecentChannel(named(QStringLiteral("S5")).toChannel(), home.recents()->rowCount());
    // Defers the reload, so the row order right after still ends with S21.
    home.stationRecorded();
    EXPECT_EQ(names(*home.recents()).last(), QStringLiteral("S21"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return names(*home.recents()).last() == QStringLiteral("S5"); }, 20000));
    // The replay moved S5 rather than adding a row, so the count stays at 20.
    EXPECT_EQ(home.recents()->rowCount(), 20);
}

TEST_F(RadioScreensTest, tappingAStationHandsItsListToThePlayer) {
    RadioHomeScreen home(*m_api, m_store, m_settings);
    Started started;
    // Without a start function, play refuses.
    EXPECT_FALSE(home.play(RadioHomeScreen::TopVoted, 0));
    home.setStartStation(started.function());
    home.reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return home.topVoted()->rowCount() == 20; }, 20000));
    // Row 2 is the third station; the whole section list goes with it, and both flags are set.
    ASSERT_TRUE(home.play(RadioHomeScreen::TopVoted, 2));
    EXPECT_EQ(started.station.name, QStringLiteral("Top Voted 3"));
    EXPECT_EQ(started.list.size(), 20);
    EXPECT_TRUE(started.rotate);
    EXPECT_TRUE(started.reset);
    // Row 20 is past the end of 20 rows and 99 names no section, so the call count stays at 1.
    EXPECT_FALSE(home.play(RadioHomeScreen::TopVoted, 20));
    EXPECT_FALSE(home.play(99, 0));
    EXPECT_EQ(started.calls, 1);
}

TEST_F(RadioScreensTest, searchStartsFromTheFourthCharacterOrOnReturn) {
    RadioSearchScreen search(*m_api);
    search.load();
    // load() fills the results before any text is typed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return search.results()->rowCount() == 5; }, 20000));

    search.setText(QStringLiteral("R"));
    search.setText(QStringLiteral("Ro"));
    search.setText(QStringLiteral("Roc"));
    EXPECT_TRUE(test::waitPastTimers(std::chrono::milliseconds(100)));
    EXPECT_EQ(searches(), 0);
    EXPECT_FALSE(search.searching());

    search.setText(QStringLiteral("Rock"));
    // The fourth character starts the search at once.
    EXPECT_TRUE(search.searching());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !search.searching(); }, 20000));
    EXPECT_EQ(searches(), 1);
    EXPECT_EQ(names(*search.results()), (QStringList{QStringLiteral("Rock & Roll #1 Radio"),
                                                     QStringLiteral("Classic Rock Hits"),
                                                     QStringLiteral("Rockabilly Barn")}));
    EXPECT_EQ(m_settings.lastSearchedRadioStation(), QStringLiteral("Rock"));

    // Return searches a shorter text through the timer; leaving the field first stops it.
    search.setText(QStringLiteral("Jaz"));
    // A short delay gives Return's timer something that leaving the field can cancel.
    search.setSearchDelay(50);
    search.submit();
    // Leaving the field cancels the pending search, so the count stays at 1.
    search.endEditing();
    EXPECT_TRUE(test::waitPastTimers(std::chrono::milliseconds(100)));
    EXPECT_EQ(searches(), 1);
    search.submit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return searches() == 2 && !search.searching(); }, 20000));
    EXPECT_EQ(names(*search.results()),
              (QStringList{QStringLiteral("Jazz Lounge"), QStringLiteral("Smooth Jazz Nights")}));

    search.setText(QStringLiteral("zzzz"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !search.searching(); }, 20000));
    EXPECT_EQ(search.results()->rowCount(), 0);
    // An empty result shows this message.
    EXPECT_EQ(search.problem(), QStringLiteral("No stations found."));
}

TEST_F(RadioScreensTest, onlyTheLatestSearchFillsTheList) {
    // The first search answers last.
    m_server.control(QStringLiteral("slow=Rock"));
    RadioSearchScreen search(*m_api);
    search.setText(QStringLiteral("Rock"));
    search.setText(QStringLiteral("Jazz"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !search.searching(); }, 20000));
    // Both searches reached the server, but only the latest one's answer fills the list.
    EXPECT_EQ(searches(), 2);
    EXPECT_EQ(names(*search.results()),
              (QStringList{QStringLiteral("Jazz Lounge"), QStringLiteral("Smooth Jazz Nights")}));
}

TEST_F(RadioScreensTest, favouriteStationsCountTheirHeaderAndTellTheQueueOfARemoval) {
    QStringList posted;
    // The callback receives the name of each notice the screen posts.
    FavouriteStationsScreen favourites(m_store, [&](const QString& name) { posted << name; });
    EXPECT_EQ(favourites.headerText(), QStringLiteral("0 Stations"));
    m_store.addFavoriteChannel(named(QStringLiteral("Only")).toChannel());
    favourites.refresh();
    EXPECT_EQ(favourites.headerText(), QStringLiteral("1 Station"));

    for (int i = 1; i <= 20; ++i)
        m_store.addFavoriteChannel(named(QStringLiteral("F%1").arg(i)).toChannel());
    favourites.refresh();
    EXPECT_EQ(favourites.stations()->rowCount(), 20);
    EXPECT_EQ(favourites.headerText(), QStringLiteral("20 Stations"));
    // The 21st pushed the last one out.
    EXPECT_FALSE(m_store.isFavoriteChannel(QStringLiteral("Only")));

    const QString removed = names(*favourites.stations()).at(3);
    QSignalSpy header(&favourites, &FavouriteStationsScreen::headerTextChanged);
    ASSERT_TRUE(favourites.removeAt(3));
    EXPECT_FALSE(m_store.isFavoriteChannel(removed));
    EXPECT_FALSE(names(*favourites.stations()).contains(removed));
    EXPECT_EQ(favourites.headerText(), QStringLiteral("19 Stations"));
    EXPECT_GE(header.count(), 1);
    EXPECT_EQ(posted, QStringList{QStringLiteral("RELOAD_PLAYER_PLAYLIST_TABLE")});
    // Only 19 rows remain, so index 19 is out of range, and nothing more is posted.
    EXPECT_FALSE(favourites.removeAt(19));
    EXPECT_EQ(posted.size(), 1);
}

TEST_F(RadioScreensTest, logosArriveAfterTheListAndComeFromDiskNextTime) {
    const QString folder = m_home.filePath(QStringLiteral("favicons"));
    auto favicons = std::make_unique<RadioFavicons>(folder);
    RadioStationListModel list(favicons.get());
    RadioChannelResponse station = named(QStringLiteral("Logo"));
    station.favicon = m_server.url() + QStringLiteral("/favicon/3.png");
    RadioChannelResponse local = named(QStringLiteral("Local logo"));
    // A local file address, which has to produce no logo.
    local.favicon = QStringLiteral("file:///etc/passwd");
    list.setStations({station, local});

    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    // Logos are fetched after the list is set, so both rows start without one.
    EXPECT_TRUE(list.data(list.index(0), RadioStationListModel::FaviconRole).toString().isEmpty());
    EXPECT_TRUE(list.data(list.index(1), RadioStationListModel::FaviconRole).toString().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() > 0; }, 20000));
    const QString file = list.data(list.index(0), RadioStationListModel::FaviconRole).toString();
    // A downloaded logo is served as a local file URL.
    ASSERT_TRUE(file.startsWith(u"file:///"));
    QFile png(QUrl(file).toLocalFile());
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    // The saved file starts with the PNG signature.
    EXPECT_TRUE(png.readAll().startsWith("\x89PNG"));
    EXPECT_TRUE(list.data(list.index(1), RadioStationListModel::FaviconRole).toString().isEmpty());

    m_server.stop();
    RadioFavicons later(folder);
    // Without the server, a fresh RadioFavicons on the same folder still maps the remote address
    // to the saved file.
    EXPECT_EQ(later.localUrl(*station.favicon), file);
}

} // namespace
} // namespace tonewell
