#pragma once

#include "feedback/FakeSupportServer.h"
#include "support/SupportRecords.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell::test {

/// Credentials the tests sign in with: an 18-character address and a 16-character password.
inline const QString supportUser = QStringLiteral("help@tonewell.test");
inline const QString supportPassword = QStringLiteral("Xq7!pL2#vR9$wT4%");

inline QByteArray expectedAuthorization() {
    return "Basic " + (supportUser + u':' + supportPassword).toUtf8().toBase64();
}

/// A real PNG of `width` x `height` with a gradient, written into `dir`.
inline QString writePng(const QTemporaryDir& dir, const QString& name, int width = 64,
                        int height = 48) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x ^ y) & 0xff));
    }
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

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
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
            ADD_FAILURE() << "openssl: " << openssl.readAllStandardError().toStdString();
            return;
        }
        QFile certText(certificateFile);
        QFile keyText(keyFile);
        if (certText.open(QIODevice::ReadOnly))
            certificate = QSslCertificate(&certText, QSsl::Pem);
        if (keyText.open(QIODevice::ReadOnly))
            key = QSslKey(&keyText, QSsl::Rsa, QSsl::Pem);
    }
};

/// Every file under `root` that holds `needle`.
inline QStringList filesContaining(const QString& root, const QByteArray& needle) {
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            found.append(path);
    }
    return found;
}

} // namespace tonewell::test
