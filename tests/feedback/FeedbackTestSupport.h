#pragma once

#include "feedback/FakeSupportServer.h"
#include "support/SupportRecords.h"
#include "support/TestCertificate.h"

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
