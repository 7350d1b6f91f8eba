/*
 * Works out the URL a browser elsewhere on the network should use to reach the upload server. When
 * the server listens on every interface, a probe socket finds the default route's source address,
 * and serverUrlText formats the result.
 */
#include "wifisync/ServerAddress.h"

#include "wifisync/StagingFolder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tonewell::wifisync {

QString defaultRouteAddress() {
    UniqueFd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!probe.valid())
        return {};
    // Connecting a datagram socket only picks a route and a source address.
    sockaddr_in outside{};
    outside.sin_family = AF_INET;
    outside.sin_port = htons(9);
    ::inet_pton(AF_INET, "192.0.2.1", &outside.sin_addr);
    if (::connect(probe.get(), reinterpret_cast<sockaddr*>(&outside), sizeof outside) != 0)
        return {};
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.sin_addr.s_addr == htonl(INADDR_ANY))
        return {};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
    return QString::fromLatin1(text);
}

QString serverUrlText(const QString& bindAddress, int port) {
    const QString address =
        bindAddress.isEmpty() || bindAddress == u"0.0.0.0" ? defaultRouteAddress() : bindAddress;
    if (address.isEmpty())
        return {};
    return QStringLiteral("http://%1:%2/").arg(address).arg(port);
}

} // namespace tonewell::wifisync
