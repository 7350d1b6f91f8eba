#pragma once

#include "engine/WaveformRenderFormat.h"
#include "engine/WaveformSampleReader.h"

#include <QImage>
#include <QSizeF>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;

namespace tonewell {

class WaveformAudioContext;

/// Draws `columns` as vertical lines about the middle of an image of `size` points: one pixel
/// column each, or squeezed or stretched to the size when the format asks for an exact one.
/// Without columns there is nothing to draw.
/// `largest` is the largest column value. Logs and returns a null image when no image of that
/// size can be made.
QImage drawWaveform(const std::vector<float>& columns, float largest,
                    const WaveformRenderFormat& format, QSizeF size);

/// The background job that turns a range of a file's samples into a waveform image. Made once,
/// run once: synchronously with run(), or on the thread pool with start(). cancel() may be called
/// from any thread; a cancelled job ends without an image and without calling its completion.
class WaveformRenderOperation : public std::enable_shared_from_this<WaveformRenderOperation> {
public:
    /// Receives the image, or nothing when the render failed (the debug log says why).
    using Completion = std::function<void(std::optional<QImage> image)>;
    using Progress = WaveformSampleReader::Progress;

    /// Renders frames `firstSample` … `endSample` of `context` into an image of `imageSize`
    /// points.
    WaveformRenderOperation(std::shared_ptr<WaveformAudioContext> context, QSizeF imageSize,
                            int64_t firstSample, int64_t endSample, WaveformRenderFormat format,
                            Completion completion = {});

    /// Renders on the calling thread and calls the completion there unless cancelled. Returns
    /// the image, or nothing when cancelled or failed.
    std::optional<QImage> run(const Progress& progress = {});
    /// Renders on the global thread pool; the completion runs on `receiver`'s thread, and not at
    /// all if the job is cancelled before it gets there or `receiver` is gone. Keep the
    /// operation in a shared_ptr.
    void start(QObject* receiver);
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }

    bool isCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    bool isExecuting() const { return m_executing.load(std::memory_order_acquire); }
    bool isFinished() const { return m_finished.load(std::memory_order_acquire); }

    QSizeF imageSize() const { return m_imageSize; }
    int64_t firstSample() const { return m_firstSample; }
    int64_t endSample() const { return m_endSample; }
    const WaveformRenderFormat& format() const { return m_format; }

    /// Once finished: the rendered image (null if none), the samples each column averages and
    /// the column values.
    const QImage& image() const { return m_image; }
    int64_t samplesPerPixel() const { return m_samplesPerPixel; }
    const std::vector<float>& columns() const { return m_columns; }
    /// Why the file could not be read, when that is why there is no image.
    const AudioError& error() const { return m_error; }

private:
    std::optional<QImage> render(const Progress& progress);

    std::shared_ptr<WaveformAudioContext> m_context;
    QSizeF m_imageSize;
    int64_t m_firstSample;
    int64_t m_endSample;
    WaveformRenderFormat m_format;
    Completion m_completion;

    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_executing{false};
    std::atomic<bool> m_finished{false};
    QImage m_image;
    int64_t m_samplesPerPixel = 0;
    std::vector<float> m_columns;
    AudioError m_error;
};

} // namespace tonewell
