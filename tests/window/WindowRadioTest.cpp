#include "WindowFixture.h"
#include "platform/stream/FakeIcecast.h"
#include "playback/RadioPlayerPage.h"
#include "radio/FakeRadioBrowser.h"
#include "store/LibraryStore.h"
#include "support/TestWait.h"
#include "ui/FavouriteStationsScreen.h"
#include "ui/RadioHomeScreen.h"
#include "ui/RadioSearchScreen.h"
#include "window/RadioContext.h"

#include <QQuickItem>
#include <functional>
#include <memory>

namespace tonewell {
namespace {

/// The window with the radio directory and the geo service on the fake directory.
class WindowRadioTest : public test::WindowTest {
protected:
    void SetUp() override {
        qputenv("TONEWELL_RADIO_BROWSER_URL", server.url().toUtf8());
        qputenv("TONEWELL_GEO_URL", server.url().toUtf8());
        test::WindowTest::SetUp();
    }
    void TearDown() override {
        test::WindowTest::TearDown();
        qunsetenv("TONEWELL_RADIO_BROWSER_URL");
        qunsetenv("TONEWELL_GEO_URL");
    }

    RadioContext& radio() { return *context->radio(); }

    /// Runs until the window has drawn a frame: only then are items laid out where the user
    /// sees them (a tab bar that was hidden still has its buttons at their old places).
    bool drawn() {
        // Shared: a frame queued before the disconnect is still delivered after this returns.
        const auto frames = std::make_shared<int>(0);
        const QMetaObject::Connection counting = QObject::connect(
            window, &QQuickWindow::frameSwapped, window, [frames] { ++*frames; },
            Qt::QueuedConnection);
        window->update();
        const bool ok = QTest::qWaitFor([&] { return *frames > 0; }, 5000);
        QObject::disconnect(counting);
        return ok;
    }

    void openRadioTab() {
        click("tab3");
        ASSERT_TRUE(QTest::qWaitFor([&] { return item("radioPage")->isVisible(); }, 5000));
        ASSERT_TRUE(drawn());
    }

    /// Taps one of the Radio tab's sections once it is drawn.
    void openSection(const char* tab) {
        click(tab);
        ASSERT_TRUE(drawn());
    }

    /// Waits until the named list view has `count` rows and has drawn them.
    bool waitForRows(const char* name, int count) {
        return QTest::qWaitFor(
                   [&] {
                       QQuickItem* list = item(name);
                       return list && list->property("count").toInt() == count;
                   },
                   20000) &&
               drawn();
    }

    /// The texts the named item shows, in its visual tree's order.
    QStringList texts(const char* name) {
        QStringList shown;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (!at->isVisible())
                return;
            if (at->inherits("QQuickText") && !at->property("text").toString().isEmpty())
                shown << at->property("text").toString();
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        if (QQuickItem* root = item(name))
            walk(root);
        return shown;
    }

    /// How many station logos from the cache folder the named list shows.
    int logosShown(const char* name) {
        int shown = 0;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (at->inherits("QQuickImage") && at->isVisible() &&
                at->property("status").toInt() == 1 /* Image.Ready */ &&
                at->property("source").toUrl().isLocalFile())
                ++shown;
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        if (QQuickItem* root = item(name))
            walk(root);
        return shown;
    }

    bool playerShows(const QString& station) {
        return QTest::qWaitFor(
            [&] {
                return item("radioPlayerPage")->isVisible() &&
                       item("radioStationName")->property("text").toString() == station;
            },
            5000);
    }

    test::FakeRadioBrowser server;
};

void type(QWindow* window, const char* text) {
    for (const char* c = text; *c; ++c)
        QTest::keyClick(window, *c);
}

/// A key without text, sent to the window as a press and a release.
void press(QWindow* window, Qt::Key key) {
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, key, Qt::NoModifier);
        QGuiApplication::sendEvent(window, &event);
    }
}

TEST_F(WindowRadioTest, homeShowsTheDirectorysListsAndATapPlaysTheStation) {
    test::FakeIcecast stream;
    server.control(QStringLiteral("stream=") + QString::fromLatin1(QUrl::toPercentEncoding(
                                                   stream.url(QStringLiteral("/stream.mp3")))));
    EXPECT_TRUE(server.requests().isEmpty()) << "nothing is asked before the tab is shown";
    openRadioTab();
    ASSERT_TRUE(waitForRows("radioShelf0", 5));
    ASSERT_TRUE(waitForRows("radioShelf1", 20));
    ASSERT_TRUE(waitForRows("radioShelf3", 20));
    EXPECT_EQ(texts("radioTile1_1"),
              (QStringList{QStringLiteral("Top Voted 2"),
                           QStringLiteral("The United States Of America | 64kbps")}));
    const QStringList shelves = texts("radioHome");
    EXPECT_TRUE(shelves.contains(QStringLiteral("Stations in US")))
        << shelves.join(u'|').toStdString();
    EXPECT_TRUE(shelves.contains(QStringLiteral("Top Voted")));
    // The logos of the shown tiles come from the directory's addresses.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logosShown("radioShelf1") >= 3; }, 20000));
    EXPECT_FALSE(server.requests().filter(QStringLiteral("/favicon/")).isEmpty());
    ASSERT_TRUE(drawn());
    grab(QStringLiteral("radio-phone"));

    // A tile plays its station, moved to the front of its list.
    click("radioTile1_1");
    ASSERT_TRUE(playerShows(QStringLiteral("Top Voted 2")));
    RadioPlayerPage& player = *context->radioPlayer();
    EXPECT_EQ(player.count(), 20);
    EXPECT_EQ(player.currentIndex(), 0);
    click("radioPlayerClose");

    // Half a second later the station is the latest recent one, and a tap plays it again.
    openSection("radioRecentTab");
    ASSERT_TRUE(waitForRows("radioRecentList", 1));
    EXPECT_EQ(texts("radioRecent0"),
              (QStringList{QStringLiteral("Top Voted 2"),
                           QStringLiteral("The United States Of America | 64kbps")}));
    player.playerPlayToPause();
    click("radioRecent0");
    ASSERT_TRUE(playerShows(QStringLiteral("Top Voted 2")));
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.count(), 1);
    click("radioPlayerClose");

    window->resize(1280, 800);
    ASSERT_TRUE(drawn());
    openSection("radioHomeTab");
    ASSERT_TRUE(waitForRows("radioShelf1", 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return logosShown("radioShelf1") >= 8; }, 20000));
    // The sections' underline slides to the tapped one.
    auto* sections = item("radioSections")->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* line = sections->property("highlightItem").value<QQuickItem*>();
            auto* current = sections->property("currentItem").value<QQuickItem*>();
            return line && current && qFuzzyCompare(line->x() + 1, current->x() + 1) &&
                   qFuzzyCompare(line->width(), current->width());
        },
        5000));
    ASSERT_TRUE(drawn());
    grab(QStringLiteral("radio-desktop"));
}

TEST_F(WindowRadioTest, searchFieldSearchesFromTheFourthCharacter) {
    openRadioTab();
    openSection("radioSearchTab");
    // Until a search, the stations of the country detected when the tab opened.
    ASSERT_TRUE(waitForRows("radioSearchResults", 5));
    EXPECT_EQ(texts("radioResult0").value(0), QStringLiteral("DE Station 1"));
    click("radioSearchField");
    type(window, "Roc");
    EXPECT_EQ(item("radioSearchField")->property("text").toString(), QStringLiteral("Roc"));
    EXPECT_FALSE(radio().search()->searching());
    EXPECT_TRUE(test::waitPastTimers(std::chrono::milliseconds(100)));
    EXPECT_TRUE(server.requests().filter(QStringLiteral("/json/stations/search")).isEmpty());
    type(window, "k");
    ASSERT_TRUE(waitForRows("radioSearchResults", 3));
    const QStringList rock{QStringLiteral("Rock & Roll #1 Radio"),
                           QStringLiteral("Classic Rock Hits"), QStringLiteral("Rockabilly Barn")};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(texts(QStringLiteral("radioResult%1").arg(i).toLatin1().constData()).value(0),
                  rock[i]);
    grab(QStringLiteral("radio-search-phone"));

    // Return searches a shorter text.
    for (int i = 0; i < 4; ++i)
        press(window, Qt::Key_Backspace);
    type(window, "Jaz");
    EXPECT_FALSE(radio().search()->searching());
    press(window, Qt::Key_Return);
    ASSERT_TRUE(waitForRows("radioSearchResults", 2));
    EXPECT_EQ(texts("radioResult0").value(0), QStringLiteral("Jazz Lounge"));
    EXPECT_EQ(texts("radioResult1").value(0), QStringLiteral("Smooth Jazz Nights"));
    EXPECT_EQ(app->defaultManager().lastSearchedRadioStation(), QStringLiteral("Jaz"));
}

TEST_F(WindowRadioTest, favouriteStationsAreCountedAndRemovedFromTheirMenu) {
    for (const char* name : {"One", "Two", "Three"}) {
        RadioChannelResponse station;
        station.name = QString::fromLatin1(name);
        station.country = QStringLiteral("Germany");
        station.bitrate = 96;
        app->libraryStore().addFavoriteChannel(station.toChannel());
    }
    QStringList notified;
    app->notificationCenter().addObserver(
        FavouriteStationsScreen::reloadPlayerPlaylistNotification, nullptr,
        [&](const QVariantMap&) { notified << QStringLiteral("reload"); });
    openRadioTab();
    openSection("radioFavouritesTab");
    ASSERT_TRUE(waitForRows("radioFavouriteList", 3));
    EXPECT_EQ(item("radioFavouritesHeader")->property("text").toString(),
              QStringLiteral("3 Stations"));
    // The latest favourite first.
    EXPECT_EQ(texts("radioFavourite0").value(0), QStringLiteral("Three"));
    EXPECT_EQ(texts("radioFavourite1").mid(0, 2),
              (QStringList{QStringLiteral("Two"), QStringLiteral("Germany | 96kbps")}));
    click("radioFavouriteMenu1");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QQuickItem* entry =
                findItem(window->contentItem(), QStringLiteral("radioRemoveFavourite1"));
            return entry && entry->isVisible();
        },
        5000));
    ASSERT_TRUE(drawn());
    click("radioRemoveFavourite1");
    ASSERT_TRUE(waitForRows("radioFavouriteList", 2));
    EXPECT_EQ(item("radioFavouritesHeader")->property("text").toString(),
              QStringLiteral("2 Stations"));
    EXPECT_EQ(texts("radioFavourite0").value(0), QStringLiteral("Three"));
    EXPECT_EQ(texts("radioFavourite1").value(0), QStringLiteral("One"));
    EXPECT_EQ(notified.size(), 1);
    EXPECT_EQ(app->libraryStore().fetchFavoriteChannels().size(), 2);
}

} // namespace
} // namespace tonewell
