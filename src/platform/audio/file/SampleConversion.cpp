/*
 * Converts decoded FFmpeg audio frames in any of six sample types, packed or planar, into
 * interleaved float at a chosen channel count. convertSamples turns the frame's sample format into
 * its packed equivalent and uses that to pick a typed convert<T>. convert<T> then takes the planar
 * or the packed path. Both paths ask sourceChannel which input channel feeds each output channel.
 * Formats outside the six produce silence, and isConvertible lets callers reject them beforehand.
 */
#include "platform/audio/file/SampleConversion.h"

#include <cstddef>
#include <cstdint>

namespace tonewell::ffmpeg {
namespace {

// Unsigned 8-bit samples centre on 128, so 0 maps to -1.0 and 255 maps to 0.9921875.
inline float toFloat(uint8_t v) {
    return (static_cast<int>(v) - 128) * (1.0f / 128.0f);
}
inline float toFloat(int16_t v) {
    // -32768 maps to exactly -1.0 and 32767 to just under 1.0.
    return v * (1.0f / 32768.0f);
}
inline float toFloat(int32_t v) {
    return static_cast<float>(v) * (1.0f / 2147483648.0f);
}
inline float toFloat(int64_t v) {
    // The scale is applied in double before narrowing to float.
    return static_cast<float>(v * (1.0 / 9223372036854775808.0));
}
inline float toFloat(float v) {
    return v;
}
inline float toFloat(double v) {
    return static_cast<float>(v);
}

/// The source channel that feeds output channel `channel`, or -1 for silence.
inline int sourceChannel(int channel, int srcChannels) {
    // Mono to stereo: channel 1 returns 0, so both outputs carry the mono signal. Stereo to six
    // channels: channels 2 to 5 return -1 and are silent.
    if (channel < srcChannels) {
        return channel;
    }
    return srcChannels == 1 ? 0 : -1;
}

template <typename T>
void convertPacked(const AVFrame& frame, int srcChannels, int offset, int count, float* dst,
                   int dstChannels) {
    // Packed data interleaves every channel in plane 0, so skipping `offset` frames means skipping
    // offset * srcChannels samples.
    const T* src =
        reinterpret_cast<const T*>(frame.extended_data[0]) + std::size_t(offset) * srcChannels;
    // When the channel counts match, the layouts already agree and the samples copy straight
    // across, count * channels in one run.
    if (srcChannels == dstChannels) {
        const std::size_t n = std::size_t(count) * dstChannels;
        for (std::size_t i = 0; i < n; ++i) {
            dst[i] = toFloat(src[i]);
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < dstChannels; ++c) {
            const int sc = sourceChannel(c, srcChannels);
            dst[std::size_t(i) * dstChannels + c] =
                sc < 0 ? 0.0f : toFloat(src[std::size_t(i) * srcChannels + sc]);
        }
    }
}

template <typename T>
void convertPlanar(const AVFrame& frame, int srcChannels, int offset, int count, float* dst,
                   int dstChannels) {
    if (srcChannels == 2 && dstChannels == 2) {
        // The common case gets one pass that writes whole output frames.
        const T* left = reinterpret_cast<const T*>(frame.extended_data[0]) + offset;
        const T* right = reinterpret_cast<const T*>(frame.extended_data[1]) + offset;
        for (int i = 0; i < count; ++i) {
            dst[2 * i] = toFloat(left[i]);
            dst[2 * i + 1] = toFloat(right[i]);
        }
        return;
    }
    for (int c = 0; c < dstChannels; ++c) {
        // Each output channel is filled on its own, stepping dstChannels floats at a time through
        // the interleaved output.
        float* out = dst + c;
        const int sc = sourceChannel(c, srcChannels);
        if (sc < 0) {
            for (int i = 0; i < count; ++i) {
                out[std::size_t(i) * dstChannels] = 0.0f;
            }
            continue;
        }
        const T* src = reinterpret_cast<const T*>(frame.extended_data[sc]) + offset;
        for (int i = 0; i < count; ++i) {
            out[std::size_t(i) * dstChannels] = toFloat(src[i]);
        }
    }
}

template <typename T>
void convert(const AVFrame& frame, bool planar, int offset, int count, float* dst,
             int dstChannels) {
    // The channel count comes from the frame's own layout, so it can differ from dstChannels from
    // one frame to the next.
    const int srcChannels = frame.ch_layout.nb_channels;
    if (planar) {
        convertPlanar<T>(frame, srcChannels, offset, count, dst, dstChannels);
    } else {
        convertPacked<T>(frame, srcChannels, offset, count, dst, dstChannels);
    }
}

} // namespace

bool isConvertible(AVSampleFormat format) {
    // Using the packed equivalent lets each planar format share the case of its packed twin.
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL:
        return true;
    default:
        return false;
    }
}

void convertSamples(const AVFrame& frame, int offset, int count, float* dst, int dstChannels) {
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        return convert<uint8_t>(frame, planar, offset, count, dst, dstChannels);
    case AV_SAMPLE_FMT_S16:
        return convert<int16_t>(frame, planar, offset, count, dst, dstChannels);
    case AV_SAMPLE_FMT_S32:
        return convert<int32_t>(frame, planar, offset, count, dst, dstChannels);
    case AV_SAMPLE_FMT_S64:
        return convert<int64_t>(frame, planar, offset, count, dst, dstChannels);
    case AV_SAMPLE_FMT_FLT:
        return convert<float>(frame, planar, offset, count, dst, dstChannels);
    case AV_SAMPLE_FMT_DBL:
        return convert<double>(frame, planar, offset, count, dst, dstChannels);
    default:
        // Zero-filling leaves every requested output sample defined even for an unreadable format.
        for (std::size_t i = 0, n = std::size_t(count) * dstChannels; i < n; ++i) {
            dst[i] = 0.0f;
        }
    }
}

} // namespace tonewell::ffmpeg
