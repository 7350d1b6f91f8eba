/*
 * Answers reachability and link-kind questions from the Linux kernel. A route lookup for one
 * destination goes over a fresh rtnetlink socket, and the outgoing interface index in the answer
 * is turned into a /sys/class/net folder. That folder's flags, operstate, uevent and type files
 * say whether the link is up and what kind it is. isReachable maps a host to an address, using the
 * fixed public addresses for plain names, and connectionType asks about the IPv4 and then the IPv6
 * default route. A routing table that cannot be read counts as reachable, but as an Unknown
 * connection type.
 */
#include "platform/net/Reachability.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <array>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <optional>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tonewell::net {

// Unknown, and any value outside the enum, falls through to "Unknown".
QString connectionTypeName(ConnectionType type) {
    switch (type) {
    case ConnectionType::WiFi:
        return QStringLiteral("Wi-Fi");
    case ConnectionType::Cellular:
        return QStringLiteral("Cellular");
    case ConnectionType::Ethernet:
        return QStringLiteral("Ethernet");
    case ConnectionType::Offline:
        return QStringLiteral("Offline");
    case ConnectionType::Unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

namespace {

// Reads at most 4096 bytes, trimmed. A file that cannot be opened gives an empty array, which
// matches none of the values callers look for.
QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.read(4096).trimmed();
}

bool interfaceIsUp(const QString& dir) {
    bool ok = false;
    // flags holds a hexadecimal value such as 0x1003, which has the IFF_UP bit. An unreadable
    // value counts as down.
    const uint flags = readSmallFile(dir + QStringLiteral("/flags")).toUInt(&ok, 16);
    if (!ok || (flags & IFF_UP) == 0) {
        return false;
    }
    // The loopback reports "unknown"; only a link known to be down counts against it.
    const QByteArray state = readSmallFile(dir + QStringLiteral("/operstate"));
    return state != "down" && state != "lowerlayerdown" && state != "notpresent";
}

// What a route lookup found.
enum class Route { Found, None, Unreadable };

// Unreadable is the default, so each bare `return {}` below means the table could not be read.
struct RouteAnswer {
    Route route = Route::Unreadable;
    int interfaceIndex = 0;
};

class NetlinkSocket {
public:
    NetlinkSocket()
        : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
        if (m_fd >= 0) {
            // The kernel answers at once; the limit only guards against a socket gone wrong.
            timeval timeout{1, 0};
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        }
    }
    ~NetlinkSocket() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// RTM_GETROUTE for one destination: the route the kernel would send a packet by.
RouteAnswer lookupRoute(const QHostAddress& address) {
    const bool v4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    // Header, route message and room for one destination attribute, zero-initialised so every
    // unset field is 0.
    struct Request {
        nlmsghdr header;
        rtmsg message;
        std::array<char, 64> attributes;
    } request{};
    // The length first covers header and rtmsg. The attribute is placed at the aligned end of
    // that, and the length then grows by its aligned size: 8 bytes for an IPv4 address, 20 for
    // IPv6.
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.message.rtm_family = v4 ? AF_INET : AF_INET6;
    // A prefix of 32 or 128 bits asks about this single address, not a network.
    request.message.rtm_dst_len = v4 ? 32 : 128;

    std::array<unsigned char, 16> bytes{};
    int length = 16;
    if (v4) {
        // toIPv4Address gives the address as a number, written out most significant byte first:
        // 0xC0A80114 becomes 192, 168, 1, 20.
        const quint32 value = address.toIPv4Address();
        bytes = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                 static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
        length = 4;
    } else {
        const Q_IPV6ADDR value = address.toIPv6Address();
        std::memcpy(bytes.data(), value.c, 16);
    }
    auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) +
                                                NLMSG_ALIGN(request.header.nlmsg_len));
    attribute->rta_type = RTA_DST;
    attribute->rta_len = RTA_LENGTH(length);
    std::memcpy(RTA_DATA(attribute), bytes.data(), length);
    request.header.nlmsg_len =
        NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);

    NetlinkSocket socket;
    if (socket.fd() < 0) {
        return {};
    }
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.fd(), &request, request.header.nlmsg_len, 0,
                 reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        return {};
    }
    std::array<char, 8192> buffer{};
    ssize_t received = 0;
    // A signal interrupting recv is retried. A timeout, or nothing received, means the table could
    // not be read.
    do {
        received = ::recv(socket.fd(), buffer.data(), buffer.size(), 0);
    } while (received < 0 && errno == EINTR);
    if (received <= 0) {
        return {};
    }
    auto remaining = static_cast<unsigned int>(received);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
        if (header->nlmsg_type == NLMSG_ERROR) {
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
            // The kernel reports a negative errno. Unreachable, forbidden or invalid destinations
            // mean no route, and any other code means the table could not be read.
            const int code = -error->error;
            if (code == ENETUNREACH || code == EHOSTUNREACH || code == EACCES || code == EINVAL) {
                return {Route::None, 0};
            }
            return {};
        }
        if (header->nlmsg_type != RTM_NEWROUTE) {
            continue;
        }
        const auto* message = static_cast<const rtmsg*>(NLMSG_DATA(header));
        // Routes that drop, refuse or throw packets count as no route.
        if (message->rtm_type == RTN_UNREACHABLE || message->rtm_type == RTN_BLACKHOLE ||
            message->rtm_type == RTN_PROHIBIT || message->rtm_type == RTN_THROW) {
            return {Route::None, 0};
        }
        // Only the first route message is examined: its first RTA_OIF gives the interface, and a
        // route without one counts as none.
        int attributesLength = static_cast<int>(RTM_PAYLOAD(header));
        for (const rtattr* item = RTM_RTA(message); RTA_OK(item, attributesLength);
             item = RTA_NEXT(item, attributesLength)) {
            if (item->rta_type == RTA_OIF) {
                int index = 0;
                std::memcpy(&index, RTA_DATA(item), sizeof index);
                return {Route::Found, index};
            }
        }
        return {Route::None, 0};
    }
    return {};
}

std::optional<QString> interfaceDirectory(int index) {
    std::array<char, IF_NAMESIZE> name{};
    // An index the system no longer names gives no folder.
    if (::if_indextoname(static_cast<unsigned>(index), name.data()) == nullptr) {
        return std::nullopt;
    }
    return QStringLiteral("/sys/class/net/") + QString::fromLocal8Bit(name.data());
}

// Public addresses stand for "the Internet": a lookup sends nothing, it only asks which way
// a packet would go, so these name the default route (IPv4 first, then IPv6).
const QHostAddress& internetV4() {
    static const QHostAddress address(QStringLiteral("1.1.1.1"));
    return address;
}
const QHostAddress& internetV6() {
    static const QHostAddress address(QStringLiteral("2606:4700:4700::1111"));
    return address;
}

class SystemReachability final : public Reachability {
public:
    bool isReachable(const QString& host) const override {
        QHostAddress address;
        const QString name = host.trimmed().toLower();
        if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost"))) {
            address = QHostAddress(QHostAddress::LocalHost);
        } else if (!address.setAddress(name.startsWith(QLatin1Char('[')) &&
                                               name.endsWith(QLatin1Char(']'))
                                           ? name.mid(1, name.size() - 2)
                                           : name)) {
            return reachesInternet();
        }
        return reaches(address);
    }

    ConnectionType connectionType() const override {
        bool unreadable = false;
        // IPv4 is asked first, and the first route whose interface is not Offline decides. If IPv4
        // has no route and the IPv6 lookup is unreadable, the answer is Unknown rather than
        // Offline.
        for (const QHostAddress* address : {&internetV4(), &internetV6()}) {
            const RouteAnswer answer = lookupRoute(*address);
            if (answer.route == Route::Unreadable) {
                unreadable = true;
                continue;
            }
            if (answer.route == Route::None) {
                continue;
            }
            const std::optional<QString> dir = interfaceDirectory(answer.interfaceIndex);
            if (!dir) {
                unreadable = true;
                continue;
            }
            const ConnectionType type = interfaceConnectionType(*dir);
            if (type != ConnectionType::Offline) {
                return type;
            }
        }
        return unreadable ? ConnectionType::Unknown : ConnectionType::Offline;
    }

private:
    // A table we cannot read does not stop a request: it fails on its own if it must.
    static bool reaches(const QHostAddress& address) {
        const RouteAnswer answer = lookupRoute(address);
        if (answer.route == Route::Unreadable) {
            return true;
        }
        if (answer.route == Route::None) {
            return false;
        }
        const std::optional<QString> dir = interfaceDirectory(answer.interfaceIndex);
        // An interface whose folder cannot be named is taken as up, by the same rule.
        return !dir || interfaceIsUp(*dir);
    }
    // IPv6 is looked up only when IPv4 gives no usable route.
    static bool reachesInternet() { return reaches(internetV4()) || reaches(internetV6()); }
};

} // namespace

// Wireless is judged first, then wwan or a PPP or raw-IP ARP type. Anything else that is up, the
// loopback included, is Ethernet.
ConnectionType interfaceConnectionType(const QString& interfaceDir) {
    if (!interfaceIsUp(interfaceDir)) {
        return ConnectionType::Offline;
    }
    QByteArray devtype;
    const QList<QByteArray> lines =
        readSmallFile(interfaceDir + QStringLiteral("/uevent")).split('\n');
    for (const QByteArray& line : lines) {
        // mid(8) skips "DEVTYPE="; if several lines match, the last one wins.
        if (line.startsWith("DEVTYPE=")) {
            devtype = line.mid(8).trimmed();
        }
    }
    if (devtype == "wlan" || QFileInfo::exists(interfaceDir + QStringLiteral("/wireless")) ||
        QFileInfo::exists(interfaceDir + QStringLiteral("/phy80211"))) {
        return ConnectionType::WiFi;
    }
    // ARPHRD_PPP (512) and ARPHRD_RAWIP (519, the usual modem link)
    const QByteArray arpType = readSmallFile(interfaceDir + QStringLiteral("/type"));
    if (devtype == "wwan" || arpType == "512" || arpType == "519") {
        return ConnectionType::Cellular;
    }
    return ConnectionType::Ethernet;
}

std::unique_ptr<Reachability> createSystemReachability() {
    return std::make_unique<SystemReachability>();
}

} // namespace tonewell::net
