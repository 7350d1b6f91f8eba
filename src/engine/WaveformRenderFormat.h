#pragma once

#include <QColor>

namespace tonewell {

/// How a waveform's column values are made and drawn.
struct WaveformRenderFormat {
    enum class Type { Linear, Logarithmic };

    static constexpr float kDefaultNoiseFloor = -50.0f;

    Type type = Type::Linear;
    float noiseFloor = kDefaultNoiseFloor; ///< dB, the bottom of a logarithmic waveform
    QColor wavesColor = Qt::black;
    double scale = 1.0; ///< image pixels per point
    /// The image is exactly the requested size, however many columns the range gives; otherwise
    /// it is one pixel per column.
    bool exactSize = false;
};

} // namespace tonewell
