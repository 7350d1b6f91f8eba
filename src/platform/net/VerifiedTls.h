#pragma once

#include <QSslConfiguration>
#include <QString>

namespace tonewell::net {

/// The TLS settings of our https clients: the peer is always verified against the system's
/// authorities, plus those in `extraCaFile` (TONEWELL_EXTRA_CA_FILE, for tests) when given.
/// A file without a certificate is logged and adds nothing.
QSslConfiguration verifiedTlsConfiguration(const QString& extraCaFile);

} // namespace tonewell::net
