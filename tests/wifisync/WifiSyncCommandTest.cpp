/*
 * Runs the built tonewell binary's `wifi-sync` command as a child process and checks what it
 * prints, its exit codes and what it does to the files under a fresh home. The fixture gives each
 * test its own temporary home, runs `wifi-sync staged` once so the documents folders exist, and
 * keeps the staging and music paths. `serve` starts the long-running server form with
 * TONEWELL_HOME pointed at that home and returns once the first line is out. The one-shot forms
 * (`staged`, `move`, a refused bind) go through `runTonewell`, whose status, out and err the tests
 * compare. Uploads are sent with the `curl` helper, and the server is stopped with SIGINT or
 * SIGTERM.
 */
#include "WifiSyncTestSupport.h"
#include "support/CliProcess.h"
#include "support/TestAudio.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <csignal>

namespace tonewell::test {
namespace {

class WifiSyncCommandTest : public testing::Test {
protected:
    void SetUp() override {
        // Every path below is built on this directory, so the test cannot go on if it failed to be
        // created.
        ASSERT_TRUE(m_home.isValid());
        // The first run makes the documents folders.
        ASSERT_EQ(
            runTonewell(m_home.path(), {QStringLiteral("wifi-sync"), QStringLiteral("staged")})
                .status,
            0);
        // These are the folders the command itself lays out under the home; the test only reads
        // and writes them directly.
        staging = m_home.path() + QStringLiteral("/data/Documents/WifiSync");
        music = m_home.path() + QStringLiteral("/data/Documents/Music");
        ASSERT_TRUE(QFileInfo(staging).isDir());
    }

    /// Starts `tonewell wifi-sync` with `args` (plus `prefix` before the program, e.g. unshare)
    /// and returns once it printed its first line.
    std::unique_ptr<QProcess> serve(const QStringList& args, const QStringList& prefix = {}) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TONEWELL_HOME"), m_home.path());
        process->setProcessEnvironment(env);
        // The prefix goes first, so with {"unshare", "-rn"} the program started is unshare and the
        // tonewell binary becomes one of its arguments; takeFirst below splits the program from
        // the rest.
        QStringList all = prefix;
        all << QStringLiteral(TONEWELL_BINARY_DIR "/src/app/tonewell")
            << QStringLiteral("wifi-sync") << args;
        process->start(all.takeFirst(), all);
        EXPECT_TRUE(process->waitForStarted(5000));
        // Polls in 100 ms steps for up to 20 s until a whole line can be read. An exited process
        // also ends the wait, so a server that fails at once does not hold the test for the full
        // timeout.
        EXPECT_TRUE(waitUntil(
            [&] {
                process->waitForReadyRead(100);
                return process->canReadLine() || process->state() == QProcess::NotRunning;
            },
            20000));
        return process;
    }

    // Each test gets its own home, which QTemporaryDir removes by default when the fixture is
    // destroyed.
    QTemporaryDir m_home;
    QString staging;
    QString music;
};

TEST_F(WifiSyncCommandTest, ServesUntilInterruptedAndSaysWhyWhenItCannot) {
    // Port 0 lets the system pick a free port, so the printed address is the only way to learn
    // which one it is.
    auto server = serve({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--bind"),
                         QStringLiteral("127.0.0.1")});
    const QString line = QString::fromUtf8(server->readLine()).trimmed();
    ASSERT_TRUE(line.startsWith(QStringLiteral("http://127.0.0.1:"))) << line.toStdString();
    ASSERT_TRUE(line.endsWith(u'/'));
    // curl runs in the home, so the relative "@song.mp3" in the form resolves to the file written
    // here.
    const QString sources = m_home.path();
    writeFile(sources + QStringLiteral("/song.mp3"), "uploaded");
    // A multipart form with the file under files[] and path=/ is expected to land at the root of
    // the staging folder.
    const CurlAnswer answer = curl(line + QStringLiteral("upload"),
                                   {QStringLiteral("-F"), QStringLiteral("files[]=@song.mp3"),
                                    QStringLiteral("-F"), QStringLiteral("path=/")},
                                   sources);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(readFile(staging + QStringLiteral("/song.mp3")), "uploaded");

    ::kill(static_cast<pid_t>(server->processId()), SIGINT);
    ASSERT_TRUE(server->waitForFinished(30000));
    EXPECT_EQ(server->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server->exitCode(), 0);

    // Holding a port on localhost makes the next wifi-sync on that same port fail to bind.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    const CliRun refused =
        runTonewell(m_home.path(), {QStringLiteral("wifi-sync"), QStringLiteral("--bind"),
                                    QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                    QString::number(taken.serverPort())});
    // A failed bind gives status 1, the cancel line on stdout and the system's error text on
    // stderr.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, QStringLiteral("Session Cancelled\n"));
    EXPECT_TRUE(refused.err.contains(QStringLiteral("Address already in use")))
        << refused.err.toStdString();
}

TEST_F(WifiSyncCommandTest, WithoutANetworkTheAddressIsNoWiFiConnection) {
    QProcess probe;
    // `unshare -rn true` checks that a private user and network namespace can be made here, since
    // some sandboxes forbid it.
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        GTEST_SKIP() << "unshare -rn is not permitted here; the no-network case is not checked";
    // No --bind is given, so the server has to find an address itself; the empty namespace has
    // none to offer.
    auto server = serve({QStringLiteral("--port"), QStringLiteral("0")},
                        {QStringLiteral("unshare"), QStringLiteral("-rn")});
    EXPECT_EQ(QString::fromUtf8(server->readLine()), QStringLiteral("No Wi-Fi Connection\n"));
    // Stopping by SIGTERM must also end with exit code 0.
    server->terminate(); // SIGTERM
    ASSERT_TRUE(server->waitForFinished(30000));
    EXPECT_EQ(server->exitCode(), 0);
}

TEST_F(WifiSyncCommandTest, StagedAndMovePrintWhatTheScreensShow) {
    // The staging folder holds a subfolder, two songs in mixed case, a non-audio README and
    // taken.mp3, which clashes with a file already in Music.
    QDir().mkpath(staging + QStringLiteral("/Live.2019"));
    for (const char* name : {"b.mp3", "a.MP3", "README", "taken.mp3"})
        writeFile(staging + u'/' + QString::fromUtf8(name), name);
    writeFile(music + QStringLiteral("/taken.mp3"), "mine");
    const CliRun listed =
        runTonewell(m_home.path(), {QStringLiteral("wifi-sync"), QStringLiteral("staged")});
    // The folder comes first with a trailing slash and README is left out of the listing.
    EXPECT_EQ(listed.out, QStringLiteral("Live.2019/\na.MP3\nb.mp3\ntaken.mp3\n"));

    const CliRun onlyTaken =
        runTonewell(m_home.path(), {QStringLiteral("wifi-sync"), QStringLiteral("move"),
                                    QStringLiteral("taken.mp3")});
    // Moving only the clashing file prints the clash message instead of moving it.
    EXPECT_EQ(onlyTaken.out, QStringLiteral("The song already exists in your Downloads.\n"));
    const CliRun all =
        runTonewell(m_home.path(),
                    {QStringLiteral("wifi-sync"), QStringLiteral("move"), QStringLiteral("--all")});
    // --all still reports success, while taken.mp3 is skipped: Music keeps "mine" and the staged
    // copy stays put.
    EXPECT_EQ(all.out, QStringLiteral("Added to Downloads.\n"));
    EXPECT_EQ(readFile(music + QStringLiteral("/a.MP3")), "a.MP3");
    EXPECT_EQ(readFile(music + QStringLiteral("/taken.mp3")), "mine");
    EXPECT_TRUE(QFileInfo::exists(staging + QStringLiteral("/taken.mp3")));
    // A name that climbs out with ".." is refused with status 2.
    EXPECT_EQ(runTonewell(m_home.path(), {QStringLiteral("wifi-sync"), QStringLiteral("move"),
                                          QStringLiteral("../x.mp3")})
                  .status,
              2);
}

} // namespace
} // namespace tonewell::test
