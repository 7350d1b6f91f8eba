/*
 * Builds the header bytes of a 32-bit IEEE float WAV file: a RIFF chunk followed by fmt, fact and
 * data chunks. Up to two channels use the plain float format tag; more channels use the extensible
 * format with a speaker mask and a float subformat. When the frame count is unknown, the size
 * fields hold 0xFFFFFFFF. isWritable admits only formats whose fields fit the header's 16- and
 * 32-bit integers.
 */
#include "platform/audio/file/WavHeader.h"

#include <cmath>

namespace tonewell::wav {
namespace {

constexpr uint16_t kFormatIeeeFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint16_t kBitsPerSample = 32;
// This is the 16-byte basic format body plus a 2-byte extension size; the extensible form adds 22
// more bytes, which gives 40.
constexpr uint32_t kPlainFormatSize = 18;
constexpr uint32_t kExtensibleFormatSize = 40;
constexpr uint16_t kExtensionSize = 22;
/// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT as stored in the file.
constexpr uint8_t kFloatSubFormat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

/// Speaker positions of the usual layout for a channel count (the ones FFmpeg assumes), or
/// none for counts without one.
uint32_t channelMask(int channels) {
    switch (channels) {
    case 3:
        return 0x007; // front left, right, centre
    case 4:
        return 0x107; // 4.0: plus back centre
    case 5:
        return 0x607; // 5.0: front left, right, centre, side left, right
    case 6:
        return 0x60F; // 5.1
    case 7:
        return 0x70F; // 6.1
    case 8:
        return 0x63F; // 7.1
    default:
        return 0;
    }
}

// Appends values little-endian, the byte order RIFF uses.
class Bytes {
public:
    void tag(const char (&name)[5]) { out.insert(out.end(), name, name + 4); }
    void u16(uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }

    std::vector<uint8_t> out;
};

} // namespace

bool isWritable(AudioFormat format) {
    // At most 16383 channels keeps blockAlign (channels * 4) within 16 bits. The rate must be a
    // whole number that fits in 32 bits.
    return format.channels >= 1 && format.channels <= 0xFFFF / 4 && format.sampleRate >= 1 &&
           format.sampleRate < 4294967296.0 && std::floor(format.sampleRate) == format.sampleRate;
}

std::vector<uint8_t> header(AudioFormat format, std::optional<uint64_t> frames) {
    const bool extensible = format.channels > 2;
    const auto rate = static_cast<uint32_t>(format.sampleRate);
    const auto channels = static_cast<uint16_t>(format.channels);
    const uint16_t blockAlign = static_cast<uint16_t>(channels * (kBitsPerSample / 8));
    const uint32_t formatSize = extensible ? kExtensibleFormatSize : kPlainFormatSize;
    constexpr uint32_t kUnknown = 0xFFFFFFFF;
    // Stereo at 48000 Hz with 1000 frames: blockAlign 8, dataBytes 8000, riffSize 4 + 26 + 12 +
    // 8008 = 8050.
    const uint64_t dataBytes = frames ? *frames * blockAlign : kUnknown;
    const uint64_t riffSize = frames ? 4 + (8 + formatSize) + (8 + 4) + (8 + dataBytes) : kUnknown;

    Bytes b;
    b.tag("RIFF");
    b.u32(static_cast<uint32_t>(riffSize));
    b.tag("WAVE");

    b.tag("fmt ");
    b.u32(formatSize);
    b.u16(extensible ? kFormatExtensible : kFormatIeeeFloat);
    b.u16(channels);
    b.u32(rate);
    // The byte rate; 48000 Hz stereo gives 384000.
    b.u32(rate * blockAlign);
    b.u16(blockAlign);
    b.u16(kBitsPerSample);
    if (extensible) {
        b.u16(kExtensionSize);
        b.u16(kBitsPerSample);
        b.u32(channelMask(channels));
        b.out.insert(b.out.end(), std::begin(kFloatSubFormat), std::end(kFloatSubFormat));
    } else {
        b.u16(0);
    }

    b.tag("fact");
    b.u32(4);
    // The fact chunk holds the frame count.
    b.u32(frames ? static_cast<uint32_t>(*frames) : kUnknown);

    b.tag("data");
    b.u32(static_cast<uint32_t>(dataBytes));
    return std::move(b.out);
}

} // namespace tonewell::wav
