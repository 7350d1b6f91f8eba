/*
 * Tests the reachability code. interfaceConnectionType is checked against fake sysfs interface
 * directories, and the system reachability object against loopback hosts, the machine's default
 * route and an empty network namespace. ScriptedReachability is checked for its scripted answers
 * and query count. The sysfs cases write flags, operstate, uevent and type files, plus an optional
 * subfolder, into a temporary directory laid out like /sys/class/net/<name>. The namespace test
 * runs in a forked child and reports each failed check as a bit of its exit status.
 */
#include "platform/net/Reachability.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tonewell::net {
namespace {

using namespace Qt::StringLiterals;

struct InterfaceCase {
    const char* name;
    const char* flags;
    const char* operstate;
    const char* uevent;
    const char* type;
    const char* subfolder; // "" for none
    ConnectionType expected;
};

void writeFile(const QString& path, const char* text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(ReachabilityTest, InterfaceKindFromSysfs) {
    const InterfaceCase cases[] = {
        {"wlp2s0", "0x1003", "up", "DEVTYPE=wlan\nINTERFACE=wlp2s0\n", "1", "",
         ConnectionType::WiFi},
        {"wlan0", "0x1003", "up", "INTERFACE=wlan0\n", "1", "wireless", ConnectionType::WiFi},
        {"wlan1", "0x1003", "up", "INTERFACE=wlan1\n", "1", "phy80211", ConnectionType::WiFi},
        {"wwan0", "0x1091", "unknown", "DEVTYPE=wwan\nINTERFACE=wwan0\n", "519", "",
         ConnectionType::Cellular},
        {"ppp0", "0x10d1", "unknown", "INTERFACE=ppp0\n", "512", "", ConnectionType::Cellular},
        {"enp3s0", "0x1003", "up", "INTERFACE=enp3s0\n", "1", "", ConnectionType::Ethernet},
        {"lo", "0x9", "unknown", "INTERFACE=lo\n", "772", "", ConnectionType::Ethernet},
        // administratively down, and up without a carrier
        {"wlp3s0", "0x1002", "down", "DEVTYPE=wlan\n", "1", "", ConnectionType::Offline},
        {"enp4s0", "0x1003", "down", "INTERFACE=enp4s0\n", "1", "", ConnectionType::Offline},
    };
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (const InterfaceCase& c : cases) {
        // Each case writes its four files into a directory named after the interface; the expected
        // kind comes from those files alone.
        SCOPED_TRACE(c.name);
        const QString dir = root.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(QDir().mkpath(dir));
        writeFile(dir + u"/flags"_s, c.flags);
        writeFile(dir + u"/operstate"_s, c.operstate);
        writeFile(dir + u"/uevent"_s, c.uevent);
        writeFile(dir + u"/type"_s, c.type);
        // The wlan0 and wlan1 cases show that a wireless or phy80211 subfolder marks WiFi even
        // without a DEVTYPE line.
        if (*c.subfolder != '\0') {
            ASSERT_TRUE(QDir(dir).mkdir(QString::fromLatin1(c.subfolder)));
        }
        EXPECT_EQ(interfaceConnectionType(dir), c.expected);
    }
    // an interface that has gone away
    EXPECT_EQ(interfaceConnectionType(root.filePath(u"eth9"_s)), ConnectionType::Offline);
}

TEST(ReachabilityTest, LoopbackServerIsReachable) {
    const auto reachability = createSystemReachability();
    for (const char* host : {"127.0.0.1", "localhost", "127.1.2.3"}) {
        EXPECT_TRUE(reachability->isReachable(QString::fromLatin1(host))) << host;
    }
}

// The IPv4 default route as /proc/net/route lists it (lowest metric), or empty.
QString defaultRouteInterface() {
    QFile file(u"/proc/net/route"_s);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QString best;
    int bestMetric = INT_MAX;
    // Skips the header line.
    file.readLine();
    while (!file.atEnd()) {
        const QStringList fields = QString::fromLatin1(file.readLine()).split(u'\t');
        // Fields are tab-separated: field 1 is the destination and field 7 the mask, both all
        // zeros for a default route, and field 6 is the metric. The strict < keeps the first of
        // several routes with equal metrics.
        if (fields.size() > 7 && fields[1] == "00000000"_L1 && fields[7] == "00000000"_L1 &&
            fields[6].toInt() < bestMetric) {
            best = fields[0];
            bestMetric = fields[6].toInt();
        }
    }
    return best;
}

TEST(ReachabilityTest, ConnectionTypeFollowsTheDefaultRoute) {
    const QString interface = defaultRouteInterface();
    // Without a default route there is nothing to compare against, so the test is skipped.
    if (interface.isEmpty()) {
        GTEST_SKIP() << "no IPv4 default route on this machine";
    }
    const auto reachability = createSystemReachability();
    // The reported type must match the classification of the default route's own sysfs directory.
    EXPECT_EQ(reachability->connectionType(),
              interfaceConnectionType(u"/sys/class/net/"_s + interface));
    EXPECT_TRUE(reachability->isReachable(u"support.example.com"_s));
}

// Reads the loopback flags, adds IFF_UP and writes them back. The comma expression writes only
// after the read succeeded, and any failure returns false.
bool setLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    const bool done = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                      (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    ::close(fd);
    return done;
}

// A new network namespace starts with the loopback down and no routes at all: nothing is
// reachable until the loopback comes up, and then only the loopback.
TEST(ReachabilityTest, EmptyNetworkNamespace) {
    // fork keeps the namespace change out of the test process. The child leaves with _exit, so its
    // copy of the gtest state never reports anything.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit 77 means no namespace could be made, and the parent then skips. 78 means the
        // loopback could not be raised, which shows as a nonzero status.
        if (::unshare(CLONE_NEWNET) != 0) {
            ::_exit(77);
        }
        const auto reachability = createSystemReachability();
        int failures = 0;
        // Each failed check sets its own bit, so the exit status names them: 1, 2 and 4 before the
        // loopback is up, and 8 to 64 after.
        failures |= reachability->isReachable(u"127.0.0.1"_s) ? 1 : 0;
        failures |= reachability->isReachable(u"support.example.com"_s) ? 2 : 0;
        failures |= reachability->connectionType() != ConnectionType::Offline ? 4 : 0;
        if (!setLoopbackUp()) {
            ::_exit(78);
        }
        failures |= !reachability->isReachable(u"127.0.0.1"_s) ? 8 : 0;
        failures |= !reachability->isReachable(u"localhost"_s) ? 16 : 0;
        failures |= reachability->isReachable(u"support.example.com"_s) ? 32 : 0;
        failures |= reachability->connectionType() != ConnectionType::Offline ? 64 : 0;
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "cannot make a network namespace here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks (bits): " << WEXITSTATUS(status);
}

TEST(ReachabilityTest, ScriptedAnswersAndCounts) {
    // Starts unreachable and Offline, and the setters change later answers. queries() ends at 2
    // after two isReachable calls and one connectionType call.
    ScriptedReachability scripted(false, ConnectionType::Offline);
    EXPECT_FALSE(scripted.isReachable(u"127.0.0.1"_s));
    scripted.setReachable(true);
    scripted.setConnectionType(ConnectionType::Cellular);
    EXPECT_TRUE(scripted.isReachable(u"127.0.0.1"_s));
    EXPECT_EQ(scripted.connectionType(), ConnectionType::Cellular);
    EXPECT_EQ(scripted.queries(), 2);
}

} // namespace
} // namespace tonewell::net
