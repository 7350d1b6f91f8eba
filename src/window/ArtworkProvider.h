#pragma once

#include "store/Track.h"

#include <QImage>
#include <QQuickAsyncImageProvider>
#include <QSize>
#include <QString>
#include <QUrl>

namespace tonewell {

/// The cover of the playing song for the QML, as `image://artwork/...`: a track's own artwork
/// image first, else the picture embedded in its file (read with FFmpeg on a worker thread and
/// kept in a small cache), else a placeholder drawn here. Never fails: anything unreadable
/// gives the placeholder.
class ArtworkProvider : public QQuickAsyncImageProvider {
public:
    static constexpr const char* providerId = "artwork";

    /// The source the QML shows for `track`; `file` is its audio file when known. Main thread.
    static QUrl sourceFor(const TrackRef& track, const QString& file);

    QQuickImageResponse* requestImageResponse(const QString& id,
                                              const QSize& requestedSize) override;

    /// The image for `id` (a path of `sourceFor`'s answer), scaled to fit `size` when valid.
    /// Blocks: call it off the main thread.
    static QImage imageFor(const QString& id, const QSize& size);
    /// The picture embedded in the audio file at `path` (an attached picture stream), decoded;
    /// null when there is none or the file cannot be read.
    static QImage embeddedPicture(const QString& path);
    /// Our own cover for songs without one: the accent gradient with a note.
    static QImage placeholder(const QSize& size);
};

} // namespace tonewell
