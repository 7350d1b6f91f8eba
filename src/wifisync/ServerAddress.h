#pragma once

#include <QString>

namespace tonewell::wifisync {

/// The IPv4 address this machine's default route leaves from, as other machines on the network
/// reach it; empty when there is no route out (no network). Asks the kernel's routing only:
/// nothing is sent.
QString defaultRouteAddress();

/// The text the Wi-Fi Sync screen shows for a running server on `bindAddress`:`port`:
/// "http://ADDR:PORT/" for the bound address, or the default route's when it serves every
/// interface; empty when there is no such address.
QString serverUrlText(const QString& bindAddress, int port);

} // namespace tonewell::wifisync
