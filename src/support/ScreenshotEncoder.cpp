#include "support/ScreenshotEncoder.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace tonewell::support {

EncodedScreenshot encodeScreenshot(const QString& path) {
    EncodedScreenshot result;
    const QString name = QFileInfo(path).fileName();
    if (!QFileInfo(path).isFile()) {
        result.error = name + QStringLiteral(" cannot be read");
        return result;
    }
    QByteArray jpeg;
    {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        if (!reader.canRead()) {
            result.error = name + QStringLiteral(" is not an image");
            return result;
        }
        // Refused before a single pixel is allocated when the image would pass Qt's limit.
        const QSize size = reader.size();
        const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
        if (size.isValid() && limit > 0 && qint64(size.width()) * size.height() * 4 > limit) {
            result.error = name + QStringLiteral(" is too large to attach");
            return result;
        }
        QImage image = reader.read();
        if (image.isNull()) {
            result.error = name + QStringLiteral(" is not an image");
            return result;
        }
        // JPEG has no alpha: flatten onto white as the screenshot shows it.
        if (image.hasAlphaChannel()) {
            QImage flat(image.size(), QImage::Format_RGB32);
            flat.fill(Qt::white);
            flat.setDevicePixelRatio(image.devicePixelRatio());
            {
                QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                image = QImage();
                for (int y = 0; y < source.height(); ++y) {
                    auto* out = reinterpret_cast<QRgb*>(flat.scanLine(y));
                    const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
                    for (int x = 0; x < source.width(); ++x) {
                        const QRgb pixel = in[x];
                        const int inverse = 255 - qAlpha(pixel);
                        out[x] = qRgb(qRed(pixel) + inverse, qGreen(pixel) + inverse,
                                      qBlue(pixel) + inverse);
                    }
                }
            }
            image = std::move(flat);
        }
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(screenshotJpegQuality);
        // Optimised Huffman tables would make it a third smaller, but libjpeg then holds every
        // coefficient of the image: twice the time and 35 MB more for a 4000x3000 screenshot.
        if (!writer.write(image)) {
            result.error = name + QStringLiteral(" could not be converted to JPEG");
            return result;
        }
    }
    result.jpegSize = jpeg.size();
    result.base64 = jpeg.toBase64();
    return result;
}

} // namespace tonewell::support
