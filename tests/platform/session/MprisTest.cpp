/*
 * Publishes the fixture's music page over MPRIS on a private bus and checks what desktop clients
 * see. SetUp starts a PrivateBus, opens a uniquely named connection to it, creates the
 * MprisService on the fixture's NowPlaying and RemoteCommands, gives it an artwork folder and
 * registers it. Tests then read and steer the player three ways: playerctl run as a child process,
 * a QDBusInterface proxy on the fixture's connection, and a BusListener on a second connection
 * that collects signals. TearDown destroys the service before closing the connection.
 */
#include "platform/session/MprisService.h"
#include "session/PrivateBus.h"
#include "session/SessionFixture.h"
#include "support/TestAudio.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>

namespace tonewell {
namespace {

using test::waitUntil;

/// Hears the player's signals over the bus.
class BusListener : public QObject {
    Q_OBJECT
public Q_SLOTS:
    // Appends the keys of each PropertiesChanged signal in arrival order and ignores the
    // invalidated list. The keys pile up across signals until a test clears them.
    void propertiesChanged(const QString&, const QVariantMap& changed, const QStringList&) {
        keys << changed.keys();
    }
    // Positions arrive in microseconds, as MPRIS sends them.
    void seeked(qlonglong position) { seeks << position; }

public:
    QStringList keys;
    QList<qlonglong> seeks;
};

/// The music page on the scripted engine, shown on a bus of the test's own as an MPRIS player;
/// `playerctl` talks to it as a desktop's applet would.
class MprisTest : public test::SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        bus = std::make_unique<test::PrivateBus>(dir.filePath(QStringLiteral("bus")));
        QString error;
        if (!bus->start(&error)) {
            if (test::servicesRequired())
                FAIL() << "a private D-Bus session bus did not start: " << error.toStdString();
            GTEST_SKIP() << "NO D-BUS: " << error.toStdString();
        }
        // Qt hands back an existing connection when a name is reused, so the static counter gives
        // each test a fresh one.
        connectionName = QStringLiteral("mpris-test-%1").arg(++s_connections);
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus->address, connectionName));
        ASSERT_TRUE(connection->isConnected());
        mpris = std::make_unique<MprisService>(nowPlaying, commands);
        mpris->setArtworkFolder(dir.filePath(QStringLiteral("cache")));
        ASSERT_TRUE(mpris->registerOn(*connection));
    }

    // The service goes first, so it no longer exists when its connection closes.
    void TearDown() override {
        mpris.reset();
        // The connection is null when SetUp skipped or failed before creating it.
        if (connection)
            QDBusConnection::disconnectFromBus(connectionName);
    }

    /// Runs `playerctl -p tonewell ARGS...` while our event loop answers it; its output.
    QString playerctl(const QStringList& args) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("playerctl"),
                      QStringList{QStringLiteral("-p"), QStringLiteral("tonewell")} + args);
        EXPECT_TRUE(process.waitForStarted(5000)) << "playerctl is missing";
        // The test polls the process state instead of blocking, so this process can answer
        // playerctl's calls while the child runs. A missing or failing playerctl still returns its
        // output, with the expectations above already failed.
        EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // Each call builds a fresh proxy, so property reads go over the bus rather than using cached
    // values.
    std::unique_ptr<QDBusInterface> player() {
        return std::make_unique<QDBusInterface>(
            mpris->busName(), QLatin1String(MprisService::objectPath),
            QStringLiteral("org.mpris.MediaPlayer2.Player"), *connection);
    }

    static inline int s_connections = 0;
    std::unique_ptr<test::PrivateBus> bus;
    QString connectionName;
    std::unique_ptr<QDBusConnection> connection;
    std::unique_ptr<MprisService> mpris;
};

TEST_F(MprisTest, PlayerctlReadsAndSteersTheMusicPage) {
    // The first player on the bus takes the base name with no instance suffix.
    EXPECT_EQ(mpris->busName(), QLatin1String(MprisService::baseName));
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"));
    start({track(QStringLiteral("Song"), QStringLiteral("Artist"), QStringLiteral("Album")),
           track(QString())});
    // mpris:length is in microseconds, so 180000000 is a 180 s track.
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                         QStringLiteral("{{title}}|{{artist}}|{{album}}|{{mpris:length}}")}),
              QStringLiteral("Song|Artist|Album|180000000"));
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));
    // playerctl prints the object path in single quotes; the path ends in the now-playing trackId.
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                         QStringLiteral("{{mpris:trackid}}")}),
              QStringLiteral("'/org/mpris/MediaPlayer2/tonewell/track/%1'")
                  .arg(nowPlaying.nowPlayingInfo()->trackId));

    // Right after a list starts there is nothing to go back to.
    auto iface = player();
    EXPECT_FALSE(iface->property("CanGoPrevious").toBool());
    EXPECT_TRUE(iface->property("CanGoNext").toBool());
    EXPECT_TRUE(iface->property("CanSeek").toBool());

    // Each play-pause toggles, so two calls leave the page playing again.
    playerctl({QStringLiteral("play-pause")});
    EXPECT_FALSE(page->isPlaying());
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Paused"));
    playerctl({QStringLiteral("play-pause")});
    EXPECT_TRUE(page->isPlaying());

    // 30 seconds must land the engine at exactly 30 × kRate frames.
    playerctl({QStringLiteral("position"), QStringLiteral("30")});
    EXPECT_EQ(engine.currentPosition(), 30 * test::FakeEngine::kRate);
    // playerctl moves a playing position on by its own clock since it last read it.
    EXPECT_NEAR(playerctl({QStringLiteral("position")}).toDouble(), 30.0, 0.5);

    // The second track was made with an empty title, and playerctl shows "-" for each empty field.
    playerctl({QStringLiteral("next")});
    EXPECT_EQ(page->currentTrack(), queue.globalTracksArray.value(0));
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                         QStringLiteral("{{title}}|{{artist}}|{{album}}")}),
              QStringLiteral("-|-|-"));
    // CanGoPrevious only turns true some time after the move, so it is polled before asking for
    // previous.
    EXPECT_TRUE(waitUntil([&] { return iface->property("CanGoPrevious").toBool(); }, 5000));
    playerctl({QStringLiteral("previous")});
    EXPECT_EQ(page->title(), QStringLiteral("Song"));
    // Each control sent through playerctl is posted once, in order. The position change does not
    // add an entry.
    EXPECT_EQ(posted, (QStringList{QStringLiteral("REMOTE_PAUSE"), QStringLiteral("REMOTE_PLAY"),
                                   QStringLiteral("REMOTE_NEXT"), QStringLiteral("REMOTE_PREV")}));
}

TEST_F(MprisTest, ChangesGoOutAsSignals) {
    BusListener listener;
    // A second connection, so the signals are heard as another client on the bus would hear them.
    QDBusConnection other = QDBusConnection::connectToBus(bus->address, QStringLiteral("listener"));
    const QString service = mpris->busName();
    const QString path = QLatin1String(MprisService::objectPath);
    ASSERT_TRUE(other.connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                              QStringLiteral("PropertiesChanged"), &listener,
                              SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    ASSERT_TRUE(other.connect(service, path, QStringLiteral("org.mpris.MediaPlayer2.Player"),
                              QStringLiteral("Seeked"), &listener, SLOT(seeked(qlonglong))));

    start({track(QStringLiteral("a")), track(QStringLiteral("b"))});
    // Starting a list may spread its changes over several signals, so the test waits for Metadata
    // and then expects the other keys already collected.
    ASSERT_TRUE(
        waitUntil([&] { return listener.keys.contains(QStringLiteral("Metadata")); }, 5000));
    EXPECT_TRUE(listener.keys.contains(QStringLiteral("PlaybackStatus")));
    EXPECT_TRUE(listener.keys.contains(QStringLiteral("CanGoNext")));

    listener.keys.clear();
    page->playerPlayToPause();
    ASSERT_TRUE(waitUntil([&] { return !listener.keys.isEmpty(); }, 5000));
    // A pause must send exactly one key, PlaybackStatus, and no other changed properties.
    EXPECT_EQ(listener.keys, QStringList{QStringLiteral("PlaybackStatus")});

    playerctl({QStringLiteral("position"), QStringLiteral("30")});
    ASSERT_TRUE(waitUntil([&] { return !listener.seeks.isEmpty(); }, 5000));
    // 30 s arrives in the Seeked signal as 30'000'000 µs.
    EXPECT_EQ(listener.seeks, QList<qlonglong>{30'000'000});
    QDBusConnection::disconnectFromBus(QStringLiteral("listener"));
}

// Bad input from the bus or in the song's tags: answered, and nothing breaks.
TEST_F(MprisTest, BadInputIsAnsweredWithoutHarm) {
    QString odd =
        QStringLiteral("bad ") + QChar(0xD800) + QStringLiteral(" utf") + QChar(QChar::Null);
    const QString longTitle(10000, u'x');
    start({track(longTitle, odd, odd), track(QStringLiteral("b"))});
    // The player is paused so the engine position holds still between the SetPosition checks.
    page->playerPlayToPause();
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                         QStringLiteral("{{title}}")}),
              longTitle);
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                         QStringLiteral("{{artist}}")}),
              QStringLiteral("bad \uFFFD utf"));

    auto iface = player();
    const QDBusObjectPath current(QStringLiteral("/org/mpris/MediaPlayer2/tonewell/track/") +
                                  nowPlaying.nowPlayingInfo()->trackId);
    const QDBusObjectPath stale(QStringLiteral("/org/mpris/MediaPlayer2/tonewell/track/999"));
    struct Case {
        QDBusObjectPath track;
        qlonglong position;
        double expected; // seconds the engine is at afterwards
    };
    // Traced in order: -5 s is before the start and 181 s is past the 180 s track, so both leave
    // 0. The stale track id is ignored. 12 s is applied, and the two extreme values then leave it
    // at 12. Every case must still get a normal reply.
    for (const Case& c : {Case{current, -5'000'000, 0.0}, Case{current, 181'000'000, 0.0},
                          Case{stale, 20'000'000, 0.0}, Case{current, 12'000'000, 12.0},
                          Case{current, std::numeric_limits<qlonglong>::min(), 12.0},
                          Case{current, std::numeric_limits<qlonglong>::max(), 12.0}}) {
        SCOPED_TRACE(c.position);
        const QDBusMessage reply =
            iface->call(QStringLiteral("SetPosition"), QVariant::fromValue(c.track), c.position);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(engine.currentPosition(), qint64(c.expected * test::FakeEngine::kRate));
    }
    // A malformed call is the bus's to refuse, and the player answers the next one.
    const QDBusMessage wrong = iface->call(QStringLiteral("SetPosition"), QStringLiteral("x"), 1);
    // Arguments of the wrong types get an error reply rather than reaching the player.
    EXPECT_EQ(wrong.type(), QDBusMessage::ErrorMessage);
    // Seek is relative, and moving back 10^6 seconds from 12 s must stop at 0.
    const QDBusMessage seek = iface->call(QStringLiteral("Seek"), qlonglong(-1'000'000'000'000));
    EXPECT_EQ(seek.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(engine.currentPosition(), 0);
    // The status is still Paused, which shows the player kept answering after the bad calls.
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Paused"));
}

// The cover goes to the cache folder as a small PNG, and the metadata points at it.
TEST_F(MprisTest, TheCoverIsAFileInTheCache) {
    // 400×300 scaled to 50 wide keeps the aspect: 300 × 50 / 400 = 37.5, stored as 37, so the
    // centre pixel (25, 18) lies inside the picture.
    rules->setCoverSource([](const TrackRef&) {
        QImage cover(400, 300, QImage::Format_RGB32);
        cover.fill(Qt::red);
        return cover;
    });
    start({track(QStringLiteral("a"))});
    const QUrl art(playerctl({QStringLiteral("metadata"), QStringLiteral("mpris:artUrl")}));
    ASSERT_TRUE(art.isLocalFile()) << art.toString().toStdString();
    // The file must sit under the folder given to setArtworkFolder in SetUp.
    EXPECT_TRUE(art.toLocalFile().startsWith(dir.filePath(QStringLiteral("cache"))));
    const QImage written(art.toLocalFile());
    EXPECT_EQ(written.size(), QSize(50, 37));
    EXPECT_EQ(written.pixelColor(25, 18), QColor(Qt::red));
}

TEST_F(MprisTest, ASecondPlayerTakesAnInstanceName) {
    // The second service uses its own state on another connection. The base name is already taken,
    // so it falls back to ".instance" plus the process id, which both connections share.
    NowPlaying otherNowPlaying;
    RemoteCommands otherCommands;
    MprisService second(otherNowPlaying, otherCommands);
    // Another process, as far as the bus can tell.
    const QDBusConnection other =
        QDBusConnection::connectToBus(bus->address, QStringLiteral("other"));
    ASSERT_TRUE(second.registerOn(other));
    EXPECT_EQ(second.busName(),
              QLatin1String(MprisService::baseName) +
                  QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid()));
}

} // namespace
} // namespace tonewell

#include "MprisTest.moc"
