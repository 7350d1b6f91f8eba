#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace tonewell::ffmpeg {

/// Whether convertSamples() reads `format` (every packed and planar integer and float format).
bool isConvertible(AVSampleFormat format);

/// Writes `count` frames of `frame`, from frame `offset` on, to `dst` as interleaved float with
/// `dstChannels` channels, integers scaled to [-1, 1). A mono source feeds every output channel;
/// other missing channels are silent and surplus ones dropped.
void convertSamples(const AVFrame& frame, int offset, int count, float* dst, int dstChannels);

} // namespace tonewell::ffmpeg
