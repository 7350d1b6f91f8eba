/*
 * Turns a frame range of a WaveformAudioContext's file into a one-bit waveform image. render
 * clamps the range and picks the samples per pixel column from the image width. It streams 16-bit
 * samples through a WaveformReducer, linear or decibel, and passes the columns and their largest
 * value to drawWaveform. Long ranges are decoded by two threads, each with its own decoder and
 * reducer, and the two column lists are joined. run drives render on the caller's thread and start
 * on the global thread pool; both skip the completion once m_cancelled is set, which also stops
 * the readers.
 */
#include "engine/WaveformRenderOperation.h"

#include "engine/EngineLog.h"
#include "engine/WaveformAudioContext.h"
#include "engine/WaveformReducer.h"
#include "platform/audio/file/AudioFile.h"

#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <thread>

namespace tonewell {
namespace {

/// Full scale of a 16-bit sample: 0 dB.
constexpr float kFullScale = 32768.0f;

// Rounds points times scale to whole pixels, with 0 marking a size below one pixel or past int.
// Example: 100.4 points at scale 2 give 201, while 0.3 points at scale 1 round to 0.
int toPixels(double points, double scale) {
    const double pixels = std::round(points * scale);
    return pixels >= 1.0 && pixels <= double(INT32_MAX) ? int(pixels) : 0;
}

/// Below this many frames a second decoder costs more than it saves.
constexpr int64_t kSplitFrames = int64_t(1) << 20;

/// Frames from a range's start to a column start near its middle that falls on a frame, or 0
/// when the range is not worth splitting.
int64_t splitPoint(int64_t frames, int channels, int64_t samplesPerPixel) {
    // Short ranges are read by one decoder only.
    if (frames < kSplitFrames) {
        return 0;
    }
    const int64_t columns = frames * channels / samplesPerPixel;
    // One of any `channels` consecutive columns starts on a frame.
    for (int64_t k = columns / 2; k > 0 && k > columns / 2 - channels; --k) {
        // Example: 2^20 stereo frames at 3 samples per column give 699050 columns. k = 349525
        // starts at sample 1048575, mid-frame, so k = 349524 is taken and the split is 524286
        // frames.
        if (k * samplesPerPixel % channels == 0) {
            return k * samplesPerPixel / channels;
        }
    }
    // Reached when the search window runs down to k = 0 before a column start on a frame turns up;
    // the range is then read unsplit.
    return 0;
}

void logContextFailure() {
    qCWarning(lcEngine) << "FDWaveformView failed to get graphics context";
}

void logReadFailure(const AudioError& error) {
    qCWarning(lcEngine).noquote() << QStringLiteral("FDWaveformView could not load asset: ") +
                                         QString::fromStdString(error.debugDescription());
}

} // namespace

QImage drawWaveform(const std::vector<float>& columns, float largest,
                    const WaveformRenderFormat& format, QSizeF size) {
    const int height = toPixels(size.height(), format.scale);
    // Without exactSize the width is the column count, one pixel each; with it, the width is the
    // requested one and columns are mapped onto it below.
    const int width = format.exactSize ? toPixels(size.width(), format.scale)
                                       : int(std::min<std::size_t>(columns.size(), INT32_MAX));
    // An empty column list or a size below one pixel gives a null image, logged the same way as a
    // failed allocation.
    if (columns.empty() || width <= 0 || height <= 0) {
        logContextFailure();
        return {};
    }
    // Two colours and no anti-aliasing: one bit a pixel keeps even the largest image small.
    QImage image(width, height, QImage::Format_Mono);
    // QImage is null when its buffer cannot be allocated, for example for a huge size.
    if (image.isNull()) {
        logContextFailure();
        return {};
    }
    // Index 0 is fully transparent and index 1 is the wave colour; fill(0) clears every pixel to
    // transparent, and the set bits below paint the wave.
    image.setColorTable({qRgba(0, 0, 0, 0), format.wavesColor.rgba()});
    image.fill(0);
    // The device pixel ratio lets a painter draw the image at `size` in points.
    image.setDevicePixelRatio(format.scale);

    // middle is in pixels, half the image height.
    const double middle = format.scale * size.height() / 2.0;
    // bottom is the value drawn with no height: the noise floor for decibels, 0 for linear.
    const double bottom =
        format.type == WaveformRenderFormat::Type::Logarithmic ? format.noiseFloor : 0.0;
    // factor maps the largest value to half the height, so the loudest column spans the whole
    // image; when largest equals bottom the factor is 0 and no column is drawn.
    const double factor = double(largest) == bottom ? 0.0 : middle / (double(largest) - bottom);
    const auto count = int64_t(columns.size());
    for (int64_t i = 0; i < count; ++i) {
        const double d = factor * (double(columns[std::size_t(i)]) - bottom);
        // A line of one pixel's width from middle - d to middle + d covers the pixels whose
        // centres lie on it; a line of no length covers none.
        const int top = std::max(0, int(std::ceil(middle - d - 0.5)));
        // Example: a height of 100 pixels at scale 1, linear, with largest 1000. A column of 500
        // gives d = 25 and rows 25 through 74, while a column of 0 gives top 50 and last 49 and is
        // skipped.
        const int last = std::min(height - 1, int(std::floor(middle + d - 0.5)));
        if (top > last) {
            continue;
        }
        int x0 = int(i);
        int x1 = int(i) + 1;
        // Exact size spreads the columns evenly: 4 columns over 10 pixels cover x 0–1, 2–4, 5–6
        // and 7–9. With more columns than pixels each column still covers at least one pixel, and
        // columns sharing a pixel are ORed together.
        if (format.exactSize) {
            x0 = int(i * width / count);
            x1 = std::max(x0 + 1, int((i + 1) * width / count));
        }
        for (int y = top; y <= last; ++y) {
            uchar* line = image.scanLine(y);
            for (int x = x0; x < x1; ++x) {
                // Format_Mono keeps the leftmost pixel of each byte in its highest bit, so pixel x
                // is bit 7 - (x & 7) of byte x / 8.
                line[x >> 3] |= uchar(0x80 >> (x & 7));
            }
        }
    }
    return image;
}

WaveformRenderOperation::WaveformRenderOperation(std::shared_ptr<WaveformAudioContext> context,
                                                 QSizeF imageSize, int64_t firstSample,
                                                 int64_t endSample, WaveformRenderFormat format,
                                                 Completion completion)
    : m_context(std::move(context))
    , m_imageSize(imageSize)
    , m_firstSample(firstSample)
    , m_endSample(endSample)
    , m_format(std::move(format))
    , m_completion(std::move(completion)) {
}

std::optional<QImage> WaveformRenderOperation::run(const Progress& progress) {
    std::optional<QImage> image = render(progress);
    // isCancelled is read again for the return, so a cancel arriving after the completion ran
    // still makes run return nothing.
    if (!isCancelled() && m_completion) {
        m_completion(image);
    }
    return isCancelled() ? std::nullopt : image;
}

void WaveformRenderOperation::start(QObject* receiver) {
    QThreadPool::globalInstance()->start(
        [self = shared_from_this(), target = QPointer<QObject>(receiver)] {
            // No progress is reported on the thread pool.
            std::optional<QImage> image = self->render({});
            if (self->isCancelled() || !target) {
                return;
            }
            // The call is queued to the receiver's event loop so the completion runs on its
            // thread. Cancellation is checked again there because cancel may arrive while the call
            // waits in the queue.
            QMetaObject::invokeMethod(
                target.data(),
                [self, image = std::move(image)] {
                    if (!self->isCancelled() && self->m_completion) {
                        self->m_completion(image);
                    }
                },
                Qt::QueuedConnection);
        });
}

std::optional<QImage> WaveformRenderOperation::render(const Progress& progress) {
    m_executing.store(true, std::memory_order_release);
    // Every exit goes through finish. It keeps any image in m_image, clears executing before
    // setting finished, and turns the result into nothing if cancel arrived meanwhile.
    const auto finish = [this](std::optional<QImage> image) {
        if (image) {
            m_image = *image;
        }
        m_executing.store(false, std::memory_order_release);
        m_finished.store(true, std::memory_order_release);
        return isCancelled() ? std::nullopt : image;
    };
    if (isCancelled()) {
        return finish(std::nullopt);
    }
    const int targetWidth = toPixels(m_imageSize.width(), m_format.scale);
    // A width or height under one pixel ends the job before any file is opened.
    if (targetWidth <= 0 || toPixels(m_imageSize.height(), m_format.scale) <= 0) {
        logContextFailure();
        return finish(std::nullopt);
    }

    AudioError error;
    // The first render on a context takes the decoder that load opened; later renders open their
    // own.
    std::unique_ptr<AudioFile> file = m_context->openReader(&error);
    if (!file) {
        logReadFailure(error);
        m_error = std::move(error);
        return finish(std::nullopt);
    }
    // The range is clamped into the file and end never falls before first, so end - first is 0 or
    // more.
    const int64_t first = std::clamp<int64_t>(m_firstSample, 0, file->length());
    const int64_t end = std::clamp<int64_t>(m_endSample, first, file->length());
    const int channels = file->processingFormat().channels;
    // Interleaved samples per column: the range's samples over the target width, at least 1.
    // Example: 441000 stereo frames over 800 pixels give 2 * 441000 / 800 = 1102.
    m_samplesPerPixel = std::max<int64_t>(1, int64_t(channels) * (end - first) / targetWidth);
    const auto makeReducer = [this] {
        return m_format.type == WaveformRenderFormat::Type::Logarithmic
                   ? WaveformReducer(m_samplesPerPixel, {m_format.noiseFloor, kFullScale})
                   : WaveformReducer(m_samplesPerPixel);
    };

    // Decoding is nearly all the work: a long range is read as two halves at once, each with
    // a decoder of its own, cut where a column starts so the columns come out the same.
    const int64_t split = splitPoint(end - first, channels, m_samplesPerPixel);
    // The head covers first up to headEnd and the tail covers headEnd up to end; unsplit, the head
    // covers everything.
    const int64_t headEnd = split > 0 ? first + split : end;
    WaveformReducer reducer = makeReducer();
    std::optional<WaveformReducer> tail;
    WaveformSampleReader::Result tailResult;
    std::atomic<int64_t> tailDone{0};
    std::thread tailReader;
    if (split > 0) {
        tail.emplace(makeReducer());
        // The tail thread captures locals by reference. The join below, which comes before every
        // later return, keeps those locals alive; an unjoined std::thread would call
        // std::terminate when destroyed.
        tailReader = std::thread([&] {
            AudioError openError;
            std::unique_ptr<AudioFile> second = m_context->openReader(&openError);
            if (!second) {
                // A failed open is stored as a Failed result and is reported after the join, like
                // a failed read.
                tailResult = {WaveformSampleReader::Status::Failed, std::move(openError)};
                return;
            }
            tailResult = WaveformSampleReader(*second).read(
                headEnd, end,
                [&](const int16_t* chunk, std::size_t count) { tail->add(chunk, count); },
                &m_cancelled,
                [&](int64_t done, int64_t) { tailDone.store(done, std::memory_order_relaxed); });
        });
    }
    WaveformSampleReader::Progress headProgress;
    if (progress) {
        // Progress is reported only from the calling thread. The head's callback adds the tail's
        // last count, so the sum runs over the whole range end - first.
        headProgress = [&](int64_t done, int64_t) {
            progress(done + tailDone.load(std::memory_order_relaxed), end - first);
        };
    }
    WaveformSampleReader reader(*file);
    WaveformSampleReader::Result result = reader.read(
        first, headEnd,
        [&reducer](const int16_t* chunk, std::size_t count) { reducer.add(chunk, count); },
        &m_cancelled, headProgress);
    if (tailReader.joinable()) {
        tailReader.join();
    }
    // Cancellation is checked before failures, so a cancelled job ends quietly even if a part
    // failed.
    if (result.status == WaveformSampleReader::Status::Cancelled ||
        tailResult.status == WaveformSampleReader::Status::Cancelled || isCancelled()) {
        return finish(std::nullopt);
    }
    for (const WaveformSampleReader::Result* part : {&result, &tailResult}) {
        // A head failure is checked before a tail failure, and only the first failure found is
        // logged and kept in m_error.
        if (part->status == WaveformSampleReader::Status::Failed) {
            logReadFailure(part->error);
            m_error = part->error;
            return finish(std::nullopt);
        }
    }
    // The head's last report leaves out tail frames read after it, so a split render reports the
    // full range once at the end.
    if (progress && tail) {
        progress(end - first, end - first);
    }
    // When the range is split, the head spans exactly k full columns (split * channels = k *
    // samplesPerPixel). Its finish therefore adds nothing, and the tail's columns continue the
    // same grid; only the tail may end with a short column.
    reducer.finish();
    float largest = reducer.largest();
    m_columns = reducer.takeColumns();
    if (tail) {
        tail->finish();
        if (!tail->columns().empty()) {
            // A reducer's largest before any column is only a default, 0 or the noise floor, so it
            // is taken only from a part that has columns.
            largest = m_columns.empty() ? tail->largest() : std::max(largest, tail->largest());
        }
        m_columns.insert(m_columns.end(), tail->columns().begin(), tail->columns().end());
    }
    QImage image = drawWaveform(m_columns, largest, m_format, m_imageSize);
    // drawWaveform has already logged why.
    if (image.isNull()) {
        return finish(std::nullopt);
    }
    return finish(std::move(image));
}

} // namespace tonewell
