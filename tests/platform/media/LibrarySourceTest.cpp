/*
 * Tests LibrarySource against a scripted media library. The tests cover how items become tracks
 * under its two conversion rules, which alert a title gets when effects cannot be used, how the
 * hide setting filters search, the loaded song list and recent tracks, what the play lookup logs,
 * and how store links are fetched from local HTTP servers. Each test gets fresh defaults, a
 * DefaultManager and a LibraryStore in its own temporary directory. The library holds four songs:
 * one local, one protected with no address, and two cloud songs that differ only in store id.
 * Tests that change links do so before calling source().
 */
#include "playback/LibrarySource.h"

#include "MediaFixtures.h"
#include "platform/audio/output/AudioOutput.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/media/ScriptedMediaLibrary.h"
#include "platform/media/SystemMusicPlayer.h"
#include "playback/PlayerPage.h"
#include "playback/SystemPlayerPath.h"
#include "store/DefaultManager.h"
#include "store/LibraryStore.h"
#include "support/FakeEngine.h"
#include "support/LogCapture.h"
#include "support/TestAudio.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

// Builds a library item with a fixed album, track number 7 and duration 1. The default store id
// "0" is what the alert test treats as having no store entry, so such a cloud song is sent to the
// library link rather than a song page.
MediaItem song(const QString& title, const QString& artist, const QUrl& url,
               bool isProtected = false, bool cloud = false,
               const QString& storeId = QStringLiteral("0")) {
    MediaItem item;
    item.title = title;
    item.artist = artist;
    item.album = QStringLiteral("Album");
    item.assetUrl = url;
    item.hasProtectedAsset = isProtected;
    item.isCloudItem = cloud;
    item.playbackStoreId = storeId;
    item.albumTrackNumber = 7;
    item.playbackDuration = 1;
    return item;
}

const QUrl kLocal = QUrl::fromLocalFile(QStringLiteral("/music/local.flac"));
const QUrl kRemote = QUrl(QStringLiteral("https://music.example/cloud.mp3"));

class LibrarySourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The defaults file and SQLite store live inside the per-test temporary directory, so
        // flags and recent songs never carry over from one test to the next.
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.plist")));
        manager = std::make_unique<DefaultManager>(*defaults);
        store =
            std::make_unique<LibraryStore>(dir.filePath(QStringLiteral("store.sqlite")), nullptr);
        links.library = QUrl::fromLocalFile(QStringLiteral("/music"));
        links.songPrefix = QStringLiteral("https://store.example/song/");
        links.storeDefault = QUrl(QStringLiteral("https://store.example/"));
        links.searchServers = {QStringLiteral("http://127.0.0.1:1"),
                               QStringLiteral("http://127.0.0.1:1")};
        // Only "Locked Song" contains "song", and only the two cloud songs contain "cloud". The
        // search test relies on this, and its queries "CLOUD" and "locked song" show that matching
        // ignores case.
        library.setContents({
            song(QStringLiteral("Local"), QStringLiteral("Ann"), kLocal),
            song(QStringLiteral("Locked Song"), QStringLiteral("Ann"), {}, true),
            song(QStringLiteral("Cloud Zero"), QStringLiteral("Bo"), kRemote, false, true),
            song(QStringLiteral("Cloud Known"), QStringLiteral("Bo"), kRemote, false, true,
                 QStringLiteral("1234")),
        });
    }
    // Builds a new source over the fixture's objects on each call, using links as they stand at
    // that moment.
    LibrarySource source() { return LibrarySource(library, *manager, store.get(), links); }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<DefaultManager> manager;
    std::unique_ptr<LibraryStore> store;
    ScriptedMediaLibrary library;
    LibrarySource::Links links;
};

TEST_F(LibrarySourceTest, bothRulesGiveTheAssetStatusAndUrlOfEachKindOfSong) {
    // bridge is the kind trackFromItem should give and load the kind trackFromItemForLibraryLoad
    // should give; they differ only for a protected item that has an address.
    struct Case {
        const char* name;
        MediaItem item;
        AssetKind bridge;
        AssetKind load;
    } cases[] = {
        {"protected file", song(QStringLiteral("P"), {}, {}, true), AssetKind::protectedOrNoFile,
         AssetKind::protectedOrNoFile},
        // The load rule only logs protection: an address is enough for it.
        {"protected with an address", song(QStringLiteral("P"), {}, kLocal, true),
         AssetKind::protectedOrNoFile, AssetKind::localFile},
        {"cloud entry", song(QStringLiteral("C"), {}, kRemote, false, true), AssetKind::cloudItem,
         AssetKind::cloudItem},
        {"local file", song(QStringLiteral("L"), {}, kLocal), AssetKind::localFile,
         AssetKind::localFile},
        {"no address", song(QStringLiteral("N"), {}, {}), AssetKind::protectedOrNoFile,
         AssetKind::protectedOrNoFile},
    };
    for (const Case& c : cases) {
        const TrackRef bridge = LibrarySource::trackFromItem(c.item);
        const TrackRef load = LibrarySource::trackFromItemForLibraryLoad(c.item);
        EXPECT_EQ(bridge->assetKind, c.bridge) << c.name;
        EXPECT_EQ(load->assetKind, c.load) << c.name;
        for (const TrackRef& track : {bridge, load}) {
            // A track has a URL exactly when its kind is localFile. So the protected item with an
            // address has no URL under the bridge rule but keeps it under the load rule.
            EXPECT_EQ(track->tracksURL.has_value(), track->assetKind == AssetKind::localFile)
                << c.name;
            // Neither rule fills in a duration or a favourite mark, and both tag the track as
            // coming from the library.
            EXPECT_EQ(track->playerSourceStatus, PlayerSourceStatus::library) << c.name;
            EXPECT_TRUE(track->duration.isEmpty()) << c.name;
            EXPECT_FALSE(track->isFavorited) << c.name;
        }
    }
    // Only the bridge rule gives an untitled song a title of one space.
    const MediaItem untitled = song({}, {}, kLocal);
    EXPECT_EQ(LibrarySource::trackFromItem(untitled)->title, QStringLiteral(" "));
    // The load rule leaves the title unset instead of using an empty string or a space.
    EXPECT_FALSE(LibrarySource::trackFromItemForLibraryLoad(untitled)->title.has_value());
}

TEST_F(LibrarySourceTest, protectedSongAlertNamesWhySongCannotTakeEffectsAndWhereToGo) {
    LibrarySource s = source();
    // A title the library lacks and a cloud song with store id "0" both point at the library link.
    // The cloud song with id 1234 points at its song page, and the protected song gets no link but
    // has storeLink set.
    struct Case {
        QString title;
        QString alertTitle;
        QUrl link;
        bool storeLink;
    } cases[] = {
        {QStringLiteral("Not Here"), QStringLiteral("Song Not in Library"), links.library, false},
        {QStringLiteral("Cloud Zero"), QStringLiteral("Song Not Downloaded"), links.library, false},
        {QStringLiteral("Cloud Known"), QStringLiteral("Song Not Downloaded"),
         QUrl(QStringLiteral("https://store.example/song/1234")), false},
        {QStringLiteral("Locked Song"), QStringLiteral("Copyright Restriction"), {}, true},
    };
    for (const Case& c : cases) {
        const std::optional<LibraryAlert> alert = s.protectedSongAlert(c.title);
        ASSERT_TRUE(alert) << c.title.toStdString();
        EXPECT_EQ(alert->title, c.alertTitle);
        EXPECT_EQ(alert->link, c.link) << c.title.toStdString();
        EXPECT_EQ(alert->storeLink, c.storeLink);
        // Every alert, whatever its cause, offers a second button.
        EXPECT_FALSE(alert->secondButton.isEmpty());
    }
    // An empty title gives no alert at all.
    EXPECT_FALSE(s.protectedSongAlert(QString()));
}

TEST_F(LibrarySourceTest, hideSettingKeepsSongsWithoutAudioOutOfSearchAndTheAllSongsList) {
    LibrarySource s = source();
    auto titles = [](const QList<MediaItem>& items) {
        QStringList result;
        for (const MediaItem& item : items)
            result << item.title;
        return result;
    };
    // With hiding off, the protected song that has no address is still found.
    EXPECT_EQ(titles(s.search(QStringLiteral("song"))), QStringList{QStringLiteral("Locked Song")});
    s.setHidesSongsWithoutAudio(true);
    // The hide setting is stored through the DefaultManager under isDRMSongDisplayDisabledKey, not
    // only kept in the source.
    EXPECT_TRUE(manager->flag(DefaultManager::isDRMSongDisplayDisabledKey));
    EXPECT_TRUE(s.search(QStringLiteral("locked song")).isEmpty());
    // Cloud songs still count as having audio, so both stay in the results.
    EXPECT_EQ(titles(s.search(QStringLiteral("CLOUD"))).size(), 2);

    QSignalSpy loaded(&s, &LibrarySource::libraryLoaded);
    // load() finishes later and announces it with libraryLoaded, so allSongs is read only after
    // the signal arrives.
    s.load();
    ASSERT_TRUE(loaded.wait(5000));
    // Three of the four songs remain once the locked one is dropped.
    EXPECT_EQ(s.allSongs().size(), 3);
    for (const TrackRef& track : s.allSongs())
        EXPECT_NE(track->title, QStringLiteral("Locked Song"));

    // Recent titles are matched to the list; one whose track has no file is left out.
    store->addRecentSong(QStringLiteral("Local"), 0);
    store->addRecentSong(QStringLiteral("Cloud Zero"), 1);
    store->addRecentSong(QStringLiteral("Gone"), 2);
    QStringList recent;
    for (const TrackRef& track : s.recentTracks())
        recent << *track->title;
    // With hiding on, Cloud Zero is left out because a cloud track carries no file URL, even
    // though search still returns that song.
    EXPECT_EQ(recent, QStringList{QStringLiteral("Local")});
    s.setHidesSongsWithoutAudio(false);
    recent.clear();
    for (const TrackRef& track : s.recentTracks())
        recent << *track->title;
    EXPECT_EQ(recent, (QStringList{QStringLiteral("Cloud Zero"), QStringLiteral("Local")}));
}

TEST_F(LibrarySourceTest, playLookupLogsWhichWayItWent) {
    LibrarySource s = source();
    // Denied authorization fails at the query stage even for a matching song. Once authorized, a
    // wrong artist is rejected after the search, and the right artist is found.
    struct Case {
        MediaAuthorization status;
        QString title;
        std::optional<QString> artist;
        const char* line;
        bool found;
    } cases[] = {
        {MediaAuthorization::denied, QStringLiteral("Local"), QStringLiteral("Ann"),
         "__No items found from query__", false},
        {MediaAuthorization::authorized, QStringLiteral("Local"), QStringLiteral("Bo"),
         "__No items found from searchedItems__", false},
        {MediaAuthorization::authorized, QStringLiteral("Local"), QStringLiteral("Ann"),
         "__Items found from searchedItems__", true},
    };
    // The authorization is set before each lookup, and a fresh LogCapture per case must hold
    // exactly one line in the tonewell.playback category.
    for (const Case& c : cases) {
        library.setAuthorizationStatus(c.status);
        test::LogCapture log;
        EXPECT_EQ(s.lookUpForPlay(c.title, c.artist).has_value(), c.found) << c.line;
        EXPECT_EQ(log.messages(QStringLiteral("tonewell.playback")),
                  QStringList{QString::fromLatin1(c.line)});
    }
}

/// Answers each GET with `body` and keeps the request lines.
class StoreServer : public QObject {
public:
    // Listens on a free loopback port; base() gives the address to place in links.searchServers.
    explicit StoreServer(QByteArray body)
        : m_body(std::move(body)) {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            // Each readyRead is answered at once with the full body and Connection: close. Only
            // the text before the first CRLF, the request line, is kept.
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                const QByteArray request = socket->readAll();
                requestLines << request.left(request.indexOf("\r\n"));
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(m_body.size()) +
                    "\r\nConnection: close\r\n\r\n" + m_body);
                socket->disconnectFromHost();
            });
        });
    }
    QString base() const {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }
    QList<QByteArray> requestLines;

private:
    QTcpServer m_server;
    QByteArray m_body;
};

TEST_F(LibrarySourceTest, storeLinkRequestEncodesTheTitleAndKeepsTheSeparatorsLiteral) {
    StoreServer answering("https://store.example/album/42\n");
    StoreServer empty("");
    // The first server answers with a link and the second with nothing. The counts below show the
    // link request going to the first server and the prefetch going to the second.
    links.searchServers = {answering.base(), empty.base()};
    LibrarySource s = source();
    MediaItem item = song(QStringLiteral("Hello World"), QStringLiteral("Ann"), {}, true, false,
                          QStringLiteral("42"));

    QUrl opened;
    s.requestStoreLink(item, [&](const QUrl& link) { opened = link; });
    ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }, 10000));
    ASSERT_EQ(answering.requestLines.size(), 1);
    // The space in the title is percent-encoded while & and = stay literal, and the store id
    // follows as track_id.
    EXPECT_EQ(answering.requestLines[0],
              "GET /istoresearch.php?term=Hello%20World&track_id=42&uo=7 HTTP/1.1");
    // The trailing newline of the answer is not part of the opened link.
    EXPECT_EQ(opened, QUrl(QStringLiteral("https://store.example/album/42")));

    // An empty answer caches the store's front page.
    test::LogCapture log;
    QSignalSpy cached(&s, &LibrarySource::storeLinkCached);
    // prefetchStoreLink signals storeLinkCached when it is done. With the empty answer, the cached
    // value falls back to links.storeDefault, and the log line names that address.
    s.prefetchStoreLink(item);
    ASSERT_TRUE(cached.wait(10000));
    EXPECT_EQ(s.cachedStoreLink(), links.storeDefault);
    EXPECT_TRUE(log.contains(QStringLiteral("generateCurrentlyPlayingMusicItunesSource : "
                                            "https://store.example/")));
    EXPECT_EQ(empty.requestLines.size(), 1);
}

TEST_F(LibrarySourceTest, pageHandsCloudSongsToTheSystemPlayerAndGuardsTheEffects) {
    const QString path = dir.filePath(QStringLiteral("cloud.flac"));
    // A one-second tone keeps the end of the song well inside the waits below.
    test::writeTone(path, 1.0);
    // A cloud song whose audio the system player finds at a file address.
    library.setContents({song(QStringLiteral("Cloud"), QStringLiteral("Bo"),
                              QUrl::fromLocalFile(path), false, true)});
    LibrarySource s = source();
    test::FakeEngine engine;
    PlayQueue queue;
    PlayerPage page(engine, queue, *manager, nullptr, nullptr, nullptr);
    // The system player gets its output from createAudioOutput with the "null" name.
    SystemMusicPlayer player([] { return createAudioOutput("null", nullptr, nullptr); });
    // Built over the page, the source and the player; with it in place, the page plays this cloud
    // track through the system player.
    SystemPlayerPath path2(page, s, player);
    QSignalSpy alerts(&page, &PlayerPage::protectedSongAlertRequested);
    QSignalSpy unable(&page, &PlayerPage::alertRequested);

    const TrackRef track = LibrarySource::trackFromItem(library.songs().front());
    queue.globalTracksArray = {track};
    page.playTrack(track, true, true);
    // The fake engine loads nothing, so the track went to the system player rather than the page's
    // engine.
    EXPECT_TRUE(engine.loaded.isEmpty());
    EXPECT_TRUE(page.isPlayingProtectedSong());
    EXPECT_TRUE(test::waitUntil([&] { return page.isPlaying() && page.currentTime() > 0; }, 10000));
    // While a protected song plays, the effect panel stays closed, and exactly one alert names the
    // song.
    EXPECT_FALSE(page.mayOpenEffectPanel());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0][0].toString(), QStringLiteral("Cloud"));

    page.playerPlayToPause();
    // Pausing on the page pauses the system player directly.
    EXPECT_EQ(player.playbackState(), SystemMusicPlayer::PlaybackState::paused);
    page.playerPauseToPlay();
    // The end of the song is seen by the page's one-second look at the player; with repeat
    // off the pass of one song is over and the queue waits at its start.
    QSignalSpy passFinished(&page, &PlayerPage::passFinished);
    EXPECT_TRUE(passFinished.wait(10000));
    EXPECT_TRUE(test::waitUntil([&] { return !page.isPlaying(); }, 2000));
    // Playing to the end raises no "Unable to Play" alert.
    EXPECT_TRUE(unable.isEmpty());

    // A song the library does not hold is never played.
    const TrackRef missing = LibrarySource::trackFromItem(song(QStringLiteral("Missing"), {}, {}));
    queue.globalTracksArray = {missing};
    // The missing song has no address and is not in the library, so the page raises "Unable to
    // Play" at once and does not start playing.
    page.playTrack(missing, true, true);
    ASSERT_EQ(unable.size(), 1);
    EXPECT_EQ(unable[0][0].toString(), QStringLiteral("Unable to Play"));
    EXPECT_FALSE(page.isPlaying());
}

} // namespace
} // namespace tonewell
