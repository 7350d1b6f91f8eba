#include "platform/audio/file/EmbeddedPictures.h"

#include <QFile>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

namespace tonewell {

namespace {

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

} // namespace

QList<QByteArray> embeddedPictures(const QString& path) {
    AVFormatContext* opened = nullptr;
    // "file:" keeps a name with a colon from being taken for another protocol.
    const QByteArray url = "file:" + QFile::encodeName(path);
    if (avformat_open_input(&opened, url.constData(), nullptr, nullptr) < 0)
        return {};
    const std::unique_ptr<AVFormatContext, FormatCloser> context(opened);
    // The demuxers hand the pictures over while reading the header; no stream info is needed.
    QList<QByteArray> pictures;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) && stream->attached_pic.size > 0)
            pictures << QByteArray(reinterpret_cast<const char*>(stream->attached_pic.data),
                                   stream->attached_pic.size);
    }
    return pictures;
}

} // namespace tonewell
