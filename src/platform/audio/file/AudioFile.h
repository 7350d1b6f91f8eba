#pragma once

#include "platform/audio/AudioFormat.h"
#include "platform/audio/file/AudioError.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tonewell {

/// A local audio file decoded with FFmpeg (mp3, m4a with AAC or ALAC, aiff, wav, flac, ADTS aac,
/// ac3, au and whatever else FFmpeg reads). Not thread-safe: one reader at a time (the player
/// node's decoder thread).
class AudioFile {
public:
    /// Opens and probes `path`. Returns null and fills `error` when the file is missing, is a
    /// directory, is empty, or holds no decodable audio stream.
    static std::unique_ptr<AudioFile> open(const std::string& path, AudioError* error);

    virtual ~AudioFile() = default;

    virtual const std::string& path() const = 0;
    /// Sample rate and channel count of the decoded stream (what reads deliver).
    virtual AudioFormat processingFormat() const = 0;
    /// Length in frames; exact where the container knows it, otherwise counted at open.
    virtual int64_t length() const = 0;

    /// Moves the read position to `frame` (0 … length); the next read starts exactly there.
    virtual bool seek(int64_t frame) = 0;
    /// Reads up to `frames` interleaved float frames into `dst` from the read position.
    /// Returns the frames read: fewer than asked only at the end of the stream (0 there).
    /// A corrupt stretch is skipped; an unrecoverable error ends the stream (returns what it has,
    /// then 0) and is reported through `error` when given.
    virtual int64_t read(float* dst, int64_t frames, AudioError* error = nullptr) = 0;
};

} // namespace tonewell
