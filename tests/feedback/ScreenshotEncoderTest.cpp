#include "support/ScreenshotEncoder.h"

#include "feedback/FeedbackTestSupport.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>
#include <gtest/gtest.h>

namespace tonewell::support {
namespace {

using namespace Qt::StringLiterals;

quint32 crc32(const QByteArray& data) {
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray chunk(const QByteArray& type, const QByteArray& data) {
    QByteArray out(4, '\0');
    qToBigEndian(static_cast<quint32>(data.size()), out.data());
    out += type + data;
    QByteArray crc(4, '\0');
    qToBigEndian(crc32(type + data), crc.data());
    return out + crc;
}

// A PNG that claims 30000 x 30000 pixels (3.4 GB decoded) in a few dozen bytes.
QByteArray hugePngHeader() {
    QByteArray header(13, '\0');
    qToBigEndian(quint32(30000), header.data());
    qToBigEndian(quint32(30000), header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 6; // RGBA
    // A little image data (qCompress's zlib stream, without its length prefix) makes it a PNG
    // a reader accepts; the size is all it reads before refusing.
    const QByteArray data = qCompress(QByteArray(1000, '\0')).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", data) +
           chunk("IEND", {});
}

TEST(ScreenshotEncoderTest, JpegAtQualityTwentyFiveEncodedOnce) {
    QTemporaryDir dir;
    const QString path = test::writePng(dir, u"shot.png"_s, 320, 200);
    const EncodedScreenshot encoded = encodeScreenshot(path);
    ASSERT_TRUE(encoded.error.isEmpty()) << encoded.error.toStdString();
    const QByteArray jpeg = QByteArray::fromBase64(encoded.base64);
    EXPECT_EQ(jpeg.size(), encoded.jpegSize);

    // The same bytes as one JPEG encode at quality 25 of the decoded PNG.
    QByteArray direct;
    QBuffer buffer(&direct);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(25);
    ASSERT_TRUE(writer.write(QImage(path)));
    EXPECT_EQ(jpeg, direct);
}

TEST(ScreenshotEncoderTest, TransparencyBecomesWhite) {
    QTemporaryDir dir;
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 32; ++x)
            image.setPixel(x, y, qRgba(0, 0, 200, 255));
    const QString path = dir.filePath(u"alpha.png"_s);
    ASSERT_TRUE(image.save(path));
    const EncodedScreenshot encoded = encodeScreenshot(path);
    ASSERT_TRUE(encoded.error.isEmpty());
    const QImage back = QImage::fromData(QByteArray::fromBase64(encoded.base64), "JPEG");
    ASSERT_EQ(back.size(), QSize(64, 64));
    EXPECT_GT(qGray(back.pixel(56, 32)), 230) << "transparent is white, not black";
    EXPECT_GT(qBlue(back.pixel(8, 32)), 150);
    EXPECT_LT(qRed(back.pixel(8, 32)), 60);
}

TEST(ScreenshotEncoderTest, RefusedFiles) {
    QTemporaryDir dir;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    QByteArray truncated;
    {
        QFile png(test::writePng(dir, u"whole.png"_s, 200, 200));
        EXPECT_TRUE(png.open(QIODevice::ReadOnly));
        truncated = png.read(120);
    }
    const std::pair<QString, QString> cases[] = {
        {write(u"huge.png"_s, hugePngHeader()), u"huge.png is too large to attach"_s},
        {write(u"notes.jpg"_s, "plain text, not a picture"), u"notes.jpg is not an image"_s},
        {write(u"cut.png"_s, truncated), u"cut.png is not an image"_s},
        {write(u"empty.png"_s, {}), u"empty.png is not an image"_s},
        {dir.filePath(u"missing.png"_s), u"missing.png cannot be read"_s},
        {dir.path(), QFileInfo(dir.path()).fileName() + u" cannot be read"_s},
    };
    for (const auto& [path, error] : cases) {
        const EncodedScreenshot encoded = encodeScreenshot(path);
        EXPECT_EQ(encoded.error, error);
        EXPECT_TRUE(encoded.base64.isEmpty());
    }
}

} // namespace
} // namespace tonewell::support
