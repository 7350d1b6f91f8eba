#pragma once

#include <QString>
#include <memory>

namespace tonewell::net {

/// How the default route leaves the machine, as the feedback report names it.
enum class ConnectionType { WiFi, Cellular, Ethernet, Offline, Unknown };

/// "Wi-Fi", "Cellular", "Ethernet", "Offline" or "Unknown".
QString connectionTypeName(ConnectionType type);

/// Whether a host can be reached from here, and over what kind of link. Answers from the
/// kernel's routing table at the moment of the call; nothing is sent on the network.
class Reachability {
public:
    virtual ~Reachability() = default;

    /// True when a route to `host` leaves by an interface that is up. `host` is an address
    /// (IPv4 or IPv6) or a name; "localhost" is the loopback, and any other name counts as a
    /// host on the Internet, reached by the default route (names are not resolved here, so the
    /// answer never waits on DNS).
    virtual bool isReachable(const QString& host) const = 0;
    /// The kind of interface the default route leaves by; Offline without one (or when it is
    /// down), Unknown when the routing table cannot be read.
    virtual ConnectionType connectionType() const = 0;
};

/// The kernel's answer: route lookups through rtnetlink (the lookup `ip route get` makes),
/// interface state and kind from /sys/class/net.
std::unique_ptr<Reachability> createSystemReachability();

/// The kind of link described by one interface folder of /sys/class/net (its uevent DEVTYPE,
/// wireless/ and phy80211, its ARP type): WiFi, Cellular for wwan, PPP and raw-IP modems,
/// Ethernet for anything else. Offline when the interface is not up.
ConnectionType interfaceConnectionType(const QString& interfaceDir);

/// A reachability whose answers a test sets; it counts the questions asked.
class ScriptedReachability : public Reachability {
public:
    explicit ScriptedReachability(bool reachable = true, ConnectionType type = ConnectionType::WiFi)
        : m_reachable(reachable)
        , m_type(type) {}

    void setReachable(bool reachable) { m_reachable = reachable; }
    void setConnectionType(ConnectionType type) { m_type = type; }
    int queries() const { return m_queries; }

    bool isReachable(const QString&) const override {
        ++m_queries;
        return m_reachable;
    }
    ConnectionType connectionType() const override { return m_type; }

private:
    bool m_reachable;
    ConnectionType m_type;
    mutable int m_queries = 0;
};

} // namespace tonewell::net
