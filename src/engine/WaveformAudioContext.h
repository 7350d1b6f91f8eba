#pragma once

#include "platform/audio/AudioFormat.h"
#include "platform/audio/file/AudioError.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace tonewell {

class AudioFile;

/// An audio file opened for drawing its waveform: the path, the decoder, its format and its
/// total number of samples (frames). Thread-safe.
class WaveformAudioContext {
public:
    /// Opens `path` (bytes in the file system's encoding). On failure writes the debug log's lines
    /// (the cause, then the path), fills `error` when given and returns null.
    static std::shared_ptr<WaveformAudioContext> load(const std::string& path,
                                                      AudioError* error = nullptr);

    ~WaveformAudioContext();

    const std::string& path() const { return m_path; }
    AudioFormat format() const { return m_format; }
    /// Frames in the file.
    int64_t totalSamples() const { return m_totalSamples; }

    /// A decoder for one reader: the one opened by load() the first time, a new one after.
    /// Null with `error` set when the file can no longer be opened.
    std::unique_ptr<AudioFile> openReader(AudioError* error);

private:
    WaveformAudioContext(std::string path, std::unique_ptr<AudioFile> file);

    std::string m_path;
    AudioFormat m_format;
    int64_t m_totalSamples = 0;
    std::mutex m_mutex;
    std::unique_ptr<AudioFile> m_unused; ///< the decoder load() opened, until a reader takes it
};

} // namespace tonewell
