/*
 * Builds the https clients' TLS configuration: the default one with peer verification on, plus the
 * authorities of an optional PEM file.
 */
#include "platform/net/VerifiedTls.h"

#include <QLoggingCategory>
#include <QSslCertificate>

namespace tonewell::net {

namespace {
Q_LOGGING_CATEGORY(lcNet, "tonewell.net")
}

QSslConfiguration verifiedTlsConfiguration(const QString& extraCaFile) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (extraCaFile.isEmpty())
        return ssl;
    // An empty list, from a missing or certificate-less file, is logged and adds nothing.
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(extraCaFile, QSsl::Pem);
    if (extra.isEmpty())
        qCWarning(lcNet).noquote() << "No certificate in TONEWELL_EXTRA_CA_FILE" << extraCaFile;
    ssl.addCaCertificates(extra);
    return ssl;
}

} // namespace tonewell::net
