/*
 * Creates a fresh RSA key and self-signed certificate for TLS tests by running the openssl command
 * into a temporary folder, then loads both into Qt types. Members are built in declaration order,
 * so `dir` exists before the constructor uses it. The folder and its files are removed when the
 * object is destroyed.
 */
#pragma once

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell::test {

/// A self-signed certificate for 127.0.0.1 made with openssl, valid for a day.
struct TestCertificate {
    QTemporaryDir dir;
    QSslCertificate certificate;
    QSslKey key;
    QString certificateFile;

    TestCertificate() {
        certificateFile = dir.filePath(QStringLiteral("cert.pem"));
        const QString keyFile = dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), keyFile, QStringLiteral("-out"), certificateFile,
                       QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1")});
        // On failure the test is marked failed but goes on, with `certificate` and `key` left
        // null.
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
            ADD_FAILURE() << "openssl: " << openssl.readAllStandardError().toStdString();
            return;
        }
        QFile certText(certificateFile);
        QFile keyText(keyFile);
        // A file that cannot be opened leaves its member null and adds no failure.
        if (certText.open(QIODevice::ReadOnly))
            certificate = QSslCertificate(&certText, QSsl::Pem);
        if (keyText.open(QIODevice::ReadOnly))
            key = QSslKey(&keyText, QSsl::Rsa, QSsl::Pem);
    }
};

} // namespace tonewell::test
