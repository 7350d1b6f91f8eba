/*
 * Drives the radio player page in the test window. The first test plays a two-station list built
 * by liveStation against a fake stream server. It then checks the shown name, subtitle and live
 * title, the buffering spinner, the favourite and play/pause buttons, the desktop width, and Next
 * and Close. The second test checks that starting a station pauses the music player even when the
 * station has no address.
 */
#include "WindowFixture.h"
#include "platform/stream/FakeIcecast.h"
#include "playback/RadioManager.h"
#include "playback/RadioPlayerPage.h"
#include "store/LibraryStore.h"

#include <QQuickItem>

namespace tonewell {
namespace {

using test::WindowTest;

// Both stations built from this point at the same server path, so only their names tell them
// apart.
RadioChannelResponse liveStation(const test::FakeIcecast& server) {
    RadioChannelResponse station;
    station.name = QStringLiteral("Tonewell Test FM");
    station.stationuuid = QStringLiteral("96062a7b-0601-11e8-ae97-52543be04c81");
    station.url = server.url(QStringLiteral("/stream.mp3"));
    station.country = QStringLiteral("Germany");
    station.bitrate = 128;
    return station;
}

TEST_F(WindowTest, RadioPlayerShowsTheStationItsTitleAndItsButtons) {
    test::FakeIcecast server;
    RadioPlayerPage& radio = *context->radioPlayer();
    RadioChannelResponse other = liveStation(server);
    other.name = QStringLiteral("Second Station");
    radio.playList({liveStation(server), other}, 0);

    QQuickItem* page = item("radioPlayerPage");
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(item("radioStationName")->property("text").toString(), u"Tonewell Test FM");
    // The subtitle joins country and bitrate: Germany and 128 give this text.
    EXPECT_EQ(item("radioSubtitle")->property("text").toString(), u"Germany | 128kbps");
    QQuickItem* onAir = item("radioStreamTitle");
    // The live title arrives over the running stream, so this waits up to twenty seconds rather
    // than reading once.
    ASSERT_TRUE(test::waitUntil([&] { return onAir->property("text").toString() == u"First Song"; },
                                20000));
    EXPECT_TRUE(onAir->isVisible());
    EXPECT_TRUE(test::waitUntil(
        [&] { return !item("radioBuffering")->property("running").toBool(); }, 20000));
    // The first of two stations plays, so there is no earlier one to go back to.
    EXPECT_FALSE(item("radioPrevious")->isEnabled());
    grab(QStringLiteral("radio-player-phone"));

    // Changes the title the server sends while the stream keeps running; the page has to follow it
    // without a restart.
    server.control(QStringLiteral("title=Another%20Song"));
    EXPECT_TRUE(test::waitUntil(
        [&] { return onAir->property("text").toString() == u"Another Song"; }, 20000));

    click("radioFavourite");
    EXPECT_TRUE(app->libraryStore().isFavoriteChannel(QStringLiteral("Tonewell Test FM")));
    EXPECT_TRUE(radio.isFavourite());
    click("radioPlayPause");
    EXPECT_FALSE(radio.isPlaying());
    click("radioPlayPause");
    EXPECT_TRUE(radio.isPlaying());

    window->resize(1280, 800);
    EXPECT_TRUE(test::waitUntil([&] { return page->width() == 1280; }, 5000));
    grab(QStringLiteral("radio-player-desktop"));

    // Moving to index 1 gives Previous a station to return to.
    click("radioNext");
    EXPECT_EQ(item("radioStationName")->property("text").toString(), u"Second Station");
    EXPECT_TRUE(item("radioPrevious")->isEnabled());
    click("radioPlayerClose");
    EXPECT_FALSE(page->isVisible());
}

TEST_F(WindowTest, RadioStationStartPausesTheMusic) {
    playTone(QStringLiteral("tone.wav"));
    ASSERT_TRUE(app->player().isPlaying());
    // A station with no stream address: the page still opens, but the station never plays.
    RadioChannelResponse silent;
    silent.name = QStringLiteral("No Address");
    context->radioPlayer()->playList({silent}, 0);
    EXPECT_FALSE(app->player().isPlaying());
    EXPECT_TRUE(item("radioPlayerPage")->isVisible());
    EXPECT_FALSE(context->radioPlayer()->isPlaying());
}

} // namespace
} // namespace tonewell
