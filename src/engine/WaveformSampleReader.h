#pragma once

#include "platform/audio/file/AudioError.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tonewell {

class AudioFile;

/// Reads a range of frames of an audio file as 16-bit interleaved samples (rounded, clipped at
/// full scale), one chunk at a time, so the file is never held whole.
class WaveformSampleReader {
public:
    enum class Status { Finished, Cancelled, Failed };

    struct Result {
        Status status = Status::Finished;
        AudioError error; ///< why, for Failed
    };

    /// Receives each chunk: `count` interleaved samples.
    using Chunk = std::function<void(const int16_t* samples, std::size_t count)>;
    /// Frames read so far of the range's length.
    using Progress = std::function<void(int64_t framesDone, int64_t framesTotal)>;

    explicit WaveformSampleReader(AudioFile& file)
        : m_file(file) {}

    /// Reads frames `first` … `end` (clipped to the file) until the file ends or fails, or
    /// `cancelled` is set (checked before and between chunks).
    Result read(int64_t first, int64_t end, const Chunk& chunk, const std::atomic<bool>* cancelled,
                const Progress& progress = {});

private:
    AudioFile& m_file;
    std::vector<float> m_decoded;
    std::vector<int16_t> m_samples;
};

} // namespace tonewell
