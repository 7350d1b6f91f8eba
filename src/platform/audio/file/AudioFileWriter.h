#pragma once

#include "platform/audio/AudioFormat.h"
#include "platform/audio/file/AudioError.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tonewell {

/// What AudioFileWriter writes.
enum class AudioFileType {
    /// 32-bit float WAV; it becomes RF64 when it grows past 4 GB.
    Wav,
    /// AAC in an MPEG-4 audio file, its index in front. Needs a target that can be rewound.
    M4a,
};

/// Encodes interleaved float frames into an audio file through FFmpeg's muxers, at a path the
/// user named, as OutputTarget lays out: a regular file or a new name is written to a temporary
/// file that `finish()` completes and renames into place, so a write that fails or is abandoned
/// never leaves a file at `path` that looks complete (abort() or destroying an unfinished writer
/// removes it); a device, a FIFO or "-" (standard output) is written through, a WAV there with
/// its sizes left "up to the end" where it cannot be rewound. `path` is bytes in the file
/// system's encoding. The disk writes run on a thread of the writer's own; the calls are not
/// thread-safe.
class AudioFileWriter {
public:
    /// Null with `error` when the format cannot be written as `type` or the target cannot be
    /// opened; nothing is written then. `bitRate` (bits a second) sets the AAC encoder's rate;
    /// 0 takes 128 kb/s a channel.
    static std::unique_ptr<AudioFileWriter> create(const std::string& path, AudioFormat format,
                                                   AudioFileType type, AudioError* error,
                                                   int64_t bitRate = 0);
    virtual ~AudioFileWriter() = default;

    virtual AudioFormat format() const = 0;
    virtual AudioFileType type() const = 0;
    /// Appends interleaved frames. False (and `error`) on a write failure, which also removes
    /// the partial file.
    virtual bool write(const float* interleaved, int64_t frames, AudioError* error = nullptr) = 0;
    virtual int64_t framesWritten() const = 0;
    /// Completes the file and moves it into place.
    virtual bool finish(AudioError* error = nullptr) = 0;
    /// Abandons the file: a temporary file is removed at once. Later calls fail.
    virtual void abort() = 0;
};

} // namespace tonewell
