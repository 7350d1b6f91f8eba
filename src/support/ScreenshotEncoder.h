#pragma once

#include <QByteArray>
#include <QString>

namespace tonewell::support {

/// A picked screenshot made ready to upload: decoded, encoded once as JPEG at quality 25 and
/// Base64-encoded. Only the Base64 text is kept (the upload body is made from it); the JPEG's
/// size is what counts against the attachments' limit.
struct EncodedScreenshot {
    QString error; ///< empty on success
    qint64 jpegSize = 0;
    QByteArray base64;
};

/// Decodes `path` within Qt's image allocation limit (an image that would need more is
/// refused, never decoded) and encodes it. Safe to call from any thread; slow for a large
/// image, so the form calls it off its own thread.
EncodedScreenshot encodeScreenshot(const QString& path);

/// The JPEG quality the screenshots are uploaded at.
inline constexpr int screenshotJpegQuality = 25;

} // namespace tonewell::support
