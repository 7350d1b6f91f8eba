/*
 * Tests PulseAudioSession against live sound servers. The first test points PULSE_SERVER at a
 * socket path that does not exist, so no server ever answers. The second starts a private
 * PulseAudio daemon and changes its sinks with pactl. ServerAddress sets PULSE_SERVER for one
 * test's scope, so it is created before the session is configured. A QSignalSpy on routeChanged
 * records each RouteChange the session emits as sinks appear, become the default and vanish.
 */
#include "engine/PrivatePulse.h"
#include "platform/session/PulseAudioSession.h"
#include "support/LogCapture.h"
#include "support/TestAudio.h"
#include "support/TestWait.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

using test::waitUntil;

/// PULSE_SERVER for the scope of a test.
class ServerAddress {
public:
    // The old value is saved before it is overwritten; the destructor writes it back when the
    // test's scope ends.
    explicit ServerAddress(const QByteArray& address)
        : m_old(qgetenv("PULSE_SERVER")) {
        qputenv("PULSE_SERVER", address);
    }
    ~ServerAddress() { qputenv("PULSE_SERVER", m_old); }

private:
    QByteArray m_old;
};

TEST(PulseSessionTest, NoServerIsLoggedOnceAndNothingStops) {
    QTemporaryDir dir;
    // The directory is new and empty, so the socket "none" cannot exist and every connection
    // attempt fails.
    ServerAddress address("unix:" + QFile::encodeName(dir.filePath(QStringLiteral("none"))));
    test::LogCapture log;
    PulseAudioSession session;
    session.configureAudioSession();
    // Only the start of the first message is compared, because the server's failure reason follows
    // it.
    const QString line = QStringLiteral("Couldn't setup audio session category to Playback ");
    ASSERT_TRUE(waitUntil(
        [&] { return !log.messages(QStringLiteral("tonewell.session")).isEmpty(); }, 10000));
    EXPECT_TRUE(log.messages(QStringLiteral("tonewell.session")).first().startsWith(line));
    // It looks again every two seconds without saying so again.
    ASSERT_TRUE(test::waitPastTimers(std::chrono::milliseconds(4500)));
    EXPECT_EQ(log.messages(QStringLiteral("tonewell.session")).size(), 1)
        << log.messages(QStringLiteral("tonewell.session")).join(u'\n').toStdString();
    EXPECT_FALSE(session.isConnected());
}

TEST(PulseSessionTest, SinksComingAndGoingAreRouteChanges) {
    QTemporaryDir dir;
    // The daemon runs under the temporary directory, and its address is in pulse.server. When the
    // start fails, the test fails if services are required and is skipped otherwise.
    test::PrivatePulse pulse(dir.filePath(QStringLiteral("pulse")));
    QString error;
    if (!pulse.start(&error)) {
        if (test::servicesRequired())
            FAIL() << "a private PulseAudio daemon did not start: " << error.toStdString();
        GTEST_SKIP() << "NO SOUND SERVER: " << error.toStdString();
    }
    ServerAddress address(QByteArray::fromStdString(pulse.server));
    PulseAudioSession session;
    QSignalSpy changes(&session, &AudioSession::routeChanged);
    session.configureAudioSession();
    // Connecting is asynchronous. Afterwards the only output is the private daemon's own sink,
    // which the session reports as a virtual port.
    ASSERT_TRUE(waitUntil([&] { return session.isConnected(); }, 10000));
    ASSERT_EQ(session.currentOutputs().size(), 1);
    EXPECT_EQ(session.currentOutputs().first().uid, QStringLiteral("tonewell_test"));
    EXPECT_EQ(session.currentOutputs().first().portType, AudioPortType::virtualPort);

    // PULSE_SERVER is set only in pactl's environment. The trimmed stdout is returned; for
    // load-module that is the module index needed to unload it later.
    const auto pactl = [&](const QStringList& args) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), QString::fromStdString(pulse.server));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("pactl"), args);
        EXPECT_TRUE(process.waitForFinished(10000));
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };
    const auto reasonAt = [&](qsizetype i) {
        return changes.at(i).at(0).value<RouteChange>().reason;
    };
    // Adding a second sink must produce newDeviceAvailable as the first recorded change.
    const QString module = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                  QStringLiteral("sink_name=tonewell_other")});
    ASSERT_TRUE(waitUntil([&] { return changes.size() >= 1; }, 10000));
    EXPECT_EQ(reasonAt(0), RouteChangeReason::newDeviceAvailable);

    pactl({QStringLiteral("set-default-sink"), QStringLiteral("tonewell_other")});
    // value(0) gives a default-built port while the list is empty, so the wait can poll before the
    // outputs change.
    ASSERT_TRUE(waitUntil(
        [&] { return session.currentOutputs().value(0).uid == u"tonewell_other"; }, 10000));
    EXPECT_EQ(reasonAt(changes.size() - 1), RouteChangeReason::newDeviceAvailable);

    // Only the changes that come after this count are caused by the unload.
    const qsizetype before = changes.size();
    pactl({QStringLiteral("unload-module"), module});
    ASSERT_TRUE(waitUntil([&] { return changes.size() > before; }, 10000));
    // Removing the default sink yields oldDeviceUnavailable, and its previousOutputs list only
    // that sink. The outputs then fall back to tonewell_test.
    const RouteChange gone = changes.at(before).at(0).value<RouteChange>();
    EXPECT_EQ(gone.reason, RouteChangeReason::oldDeviceUnavailable);
    ASSERT_EQ(gone.previousOutputs.size(), 1);
    EXPECT_EQ(gone.previousOutputs.first().uid, QStringLiteral("tonewell_other"));
    EXPECT_TRUE(waitUntil([&] { return session.currentOutputs().value(0).uid == u"tonewell_test"; },
                          10000));
}

} // namespace
} // namespace tonewell
