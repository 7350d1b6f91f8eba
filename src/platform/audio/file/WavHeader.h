#pragma once

#include "platform/audio/AudioFormat.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tonewell::wav {

/// Largest data chunk a RIFF file can describe, in bytes.
inline constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 80;

/// Whether `format` can be written: an integral rate below 2^32 Hz and 1 to 16383 channels (a
/// 16-bit block size).
bool isWritable(AudioFormat format);

/// Everything before the samples of a 32-bit float WAV holding `frames` frames: RIFF header,
/// 'fmt ' (plain IEEE float up to stereo, WAVE_FORMAT_EXTENSIBLE above), 'fact' and the 'data'
/// chunk header. Its size depends only on the channel count. Without `frames` (a stream that
/// cannot be rewound to complete its header) the sizes are 0xFFFFFFFF: "up to the end".
std::vector<uint8_t> header(AudioFormat format, std::optional<uint64_t> frames);

} // namespace tonewell::wav
