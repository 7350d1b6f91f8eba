#pragma once

#include "platform/audio/AudioFormat.h"
#include "platform/audio/file/AudioError.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tonewell {

/// Writes 32-bit float WAV (WAVE_FORMAT_IEEE_FLOAT, with a fact chunk) at a path the user named,
/// as OutputTarget lays out: a regular file or a new name is written to a temporary file that
/// `finish()` completes and renames into place, so an interrupted write never leaves a file at
/// `path` that looks complete (destroying an unfinished writer removes it); a device, a FIFO or
/// "-" (standard output) is written through, with the sizes in the header left "up to the end"
/// where it cannot be rewound. `path` is bytes in the file system's encoding. Not thread-safe.
class WavWriter {
public:
    static std::unique_ptr<WavWriter> create(const std::string& path, AudioFormat format,
                                             AudioError* error);
    virtual ~WavWriter() = default;

    virtual AudioFormat format() const = 0;
    /// Appends interleaved frames. False (and `error`) on a write failure.
    virtual bool write(const float* interleaved, int64_t frames, AudioError* error = nullptr) = 0;
    virtual int64_t framesWritten() const = 0;
    /// Completes the header and moves the file into place.
    virtual bool finish(AudioError* error = nullptr) = 0;
};

} // namespace tonewell
