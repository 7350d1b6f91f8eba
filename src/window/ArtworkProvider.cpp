/*
 * Turns a track and its audio file into an image URL for the QML, and produces that image off the
 * thread that asks for it. sourceFor puts the choice into the id. A track's artwork bytes go into
 * a shared cache under their SHA-1, a file path is carried inside the id, and anything else names
 * the placeholder. imageFor later decodes the id, reads the cache or the file, scales the result,
 * and falls back to the drawn placeholder. For a data id, sourceFor must have run before the
 * request.
 */
#include "window/ArtworkProvider.h"

#include "platform/audio/file/EmbeddedPictures.h"

#include <QCache>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QLinearGradient>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <memory>

namespace tonewell {

namespace {

const QString placeholderId = QStringLiteral("placeholder");
const QString filePrefix = QStringLiteral("file/");
const QString dataPrefix = QStringLiteral("data/");
constexpr int defaultSide = 512;
// Covers are shown at most this large; bigger pictures are scaled down once, when read.
constexpr int largestSide = 1024;

// Guards both caches, since requests run on pool threads while sourceFor inserts from the main
// thread. The lock is released before any file is decoded.
QMutex g_mutex;
// A few recent covers by file (a null image: the file has none) and the tracks' own pictures
// by the hash of their bytes, so going back and forth between songs reads nothing again.
QCache<QString, QImage> g_covers(8);
// Keyed like sourceFor's data/ ids. An evicted key yields no bytes, so its request shows the
// placeholder.
QCache<QString, QByteArray> g_trackPictures(8);

// Scales down only, keeping the aspect ratio: a 1024×1024 cover asked at 300×200 becomes 200×200.
// A smaller image, or an invalid or empty size, returns the image unchanged.
QImage fitted(QImage image, const QSize& size) {
    if (size.isValid() && !size.isEmpty() &&
        (image.width() > size.width() || image.height() > size.height()))
        return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage coverOfFile(const QString& path) {
    const QFileInfo info(path);
    // The modification time in the key makes a rewritten file miss the cache instead of showing
    // its old cover.
    const QString key = path + u'\n' + QString::number(info.lastModified().toMSecsSinceEpoch());
    {
        QMutexLocker lock(&g_mutex);
        if (const QImage* cached = g_covers.object(key))
            return *cached;
    }
    // Decoded without the lock, so a slow file does not hold up other lookups. Two requests for
    // one file may both decode it, and the later insert replaces the earlier one.
    QImage cover = ArtworkProvider::embeddedPicture(path);
    if (cover.width() > largestSide || cover.height() > largestSide)
        cover =
            cover.scaled(largestSide, largestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QMutexLocker lock(&g_mutex);
    g_covers.insert(key, new QImage(cover));
    return cover;
}

QImage trackPicture(const QString& key) {
    QByteArray bytes;
    {
        QMutexLocker lock(&g_mutex);
        if (const QByteArray* cached = g_trackPictures.object(key))
            bytes = *cached;
    }
    return QImage::fromData(bytes);
}

/// Reads the image on the thread pool; the reader thread that asked gets `finished`.
class ArtworkResponse : public QQuickImageResponse {
public:
    // Built on the requesting thread. The finished signal reaches the lambda there because this
    // object is its context, and m_image is set only then.
    ArtworkResponse(const QString& id, const QSize& size) {
        connect(&m_watcher, &QFutureWatcher<QImage>::finished, this, [this] {
            m_image = m_watcher.result();
            Q_EMIT finished();
        });
        // QtConcurrent::run copies id and size and calls imageFor on the global thread pool.
        m_watcher.setFuture(QtConcurrent::run(&ArtworkProvider::imageFor, id, size));
    }

    // Called once finished has fired, when m_image already holds the result.
    QQuickTextureFactory* textureFactory() const override {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }

private:
    QFutureWatcher<QImage> m_watcher;
    QImage m_image;
};

} // namespace

// A file id uses URL-safe Base64 without padding, so the encoded path adds no '/', '+' or '=' to
// the URL. imageFor decodes it with the same flags.
QUrl ArtworkProvider::sourceFor(const TrackRef& track, const QString& file) {
    QString id = placeholderId;
    if (track && track->artWork && !track->artWork->isEmpty()) {
        // Equal artwork bytes give equal ids. Inserting on every call keeps the bytes cached for
        // the request that follows.
        const QString key =
            dataPrefix +
            QString::fromLatin1(
                QCryptographicHash::hash(*track->artWork, QCryptographicHash::Sha1).toHex());
        QMutexLocker lock(&g_mutex);
        g_trackPictures.insert(key, new QByteArray(*track->artWork));
        id = key;
    } else if (!file.isEmpty()) {
        // The path as bytes, so any name the file system holds comes back whole.
        id = filePrefix + QString::fromLatin1(QFile::encodeName(file).toBase64(
                              QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }
    return QUrl(QStringLiteral("image://%1/%2").arg(QLatin1String(providerId), id));
}

QQuickImageResponse* ArtworkProvider::requestImageResponse(const QString& id,
                                                           const QSize& requestedSize) {
    return new ArtworkResponse(id, requestedSize);
}

QImage ArtworkProvider::imageFor(const QString& id, const QSize& size) {
    QImage image;
    // Ids are matched by prefix; any other id, the placeholder one included, leaves the image
    // null.
    if (id.startsWith(filePrefix)) {
        const QByteArray encoded =
            QByteArray::fromBase64(id.mid(filePrefix.size()).toLatin1(),
                                   QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        image = coverOfFile(QFile::decodeName(encoded));
    } else if (id.startsWith(dataPrefix)) {
        image = trackPicture(id);
    }
    return image.isNull() ? placeholder(size) : fitted(std::move(image), size);
}

QImage ArtworkProvider::embeddedPicture(const QString& path) {
    // Returns the first picture that decodes and skips those that do not; an empty list gives a
    // null image.
    for (const QByteArray& bytes : embeddedPictures(path)) {
        QImage picture = QImage::fromData(bytes);
        if (!picture.isNull())
            return picture;
    }
    return {};
}

QImage ArtworkProvider::placeholder(const QSize& size) {
    // The side comes from the shorter requested edge: 300×200 gives 200, and the note is 80 drawn
    // at 60,60. With no usable size the side is 512.
    const int side =
        size.isValid() && !size.isEmpty() ? std::min(size.width(), size.height()) : defaultSide;
    // The gradient fills every pixel, so the new image's uninitialised contents never show.
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, side);
    gradient.setColorAt(0, QColor(0x2E, 0xC4, 0xB6));
    gradient.setColorAt(1, QColor(0x14, 0x21, 0x3D));
    painter.fillRect(image.rect(), gradient);
    QImageReader note(QStringLiteral(":/Tonewell/icons/music.svg"));
    const int noteSide = side * 2 / 5;
    note.setScaledSize(QSize(noteSide, noteSide));
    const QImage glyph = note.read();
    if (!glyph.isNull()) {
        painter.setOpacity(0.55);
        painter.drawImage((side - noteSide) / 2, (side - noteSide) / 2, glyph);
    }
    painter.end();
    return image;
}

} // namespace tonewell
