#pragma once

#include "platform/audio/AudioFormat.h"
#include "platform/audio/file/AudioError.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tonewell {

class AudioFile;

/// Exports a stretch of an audio file as AAC-LC in an M4A file (FFmpeg's native encoder, 192 kb/s
/// for stereo, 96 kb/s for mono; more channels are mixed to stereo and rates above 48 kHz come
/// down to 48 kHz), with volume ramps applied frame by frame and the source's artist, album and
/// cover carried over. The file is written to a hidden temporary file in `temporaryFolder` and
/// moved to `outputPath` only when complete, never over an existing file: a failed or cancelled
/// export leaves nothing behind. Paths are bytes in the file system's encoding.
///
/// The source is decoded from the start of the range (a seek, never a read from the beginning)
/// on a thread of its own while the calling thread converts and encodes. `cancel()`,
/// `status()` and `progress()` may be called from any thread.
class AudioExportSession {
public:
    enum class Status { Waiting, Exporting, Completed, Failed, Cancelled };

    /// Why a failed export failed.
    enum class Failure { None, Source, Output, FileAlreadyExists };

    /// A linear volume change over a stretch of the source's time line, in seconds. Its first
    /// frame gets `startVolume` and its last frame `endVolume`; after it the volume stays at
    /// `endVolume`, and before the first ramp it is 1.
    struct VolumeRamp {
        double start = 0;
        double duration = 0;
        float startVolume = 1;
        float endVolume = 1;
    };

    struct Request {
        std::string outputPath;
        std::string temporaryFolder;
        /// The range of the source, in seconds; a duration below 0 runs to the end.
        double start = 0;
        double duration = -1;
        std::vector<VolumeRamp> ramps;
        std::string title; ///< the output's title tag
    };

    /// Opens `source`; null with `error` when it holds no audio that can be decoded.
    static std::unique_ptr<AudioExportSession> create(const std::string& source, AudioError* error);
    ~AudioExportSession();

    AudioExportSession(const AudioExportSession&) = delete;
    AudioExportSession& operator=(const AudioExportSession&) = delete;

    const std::string& source() const { return m_source; }
    /// The source's length in seconds.
    double duration() const;
    AudioFormat sourceFormat() const;
    /// What the output is encoded as.
    AudioFormat outputFormat() const;
    int64_t outputBitRate() const;

    /// Exports on the calling thread; `progress` (0 … 1) is called there after each block.
    Status run(const Request& request, const std::function<void(float)>& progress = {});
    /// Exports on a thread of the session's own and calls `completion` there when it ends.
    void exportAsynchronously(Request request, std::function<void()> completion);
    /// Stops an export at its next block; the temporary file is removed.
    void cancel() { m_cancelled.store(true); }

    Status status() const { return m_status.load(); }
    float progress() const { return m_progress.load(); }
    /// Set once the export has failed.
    Failure failure() const;
    AudioError error() const;

private:
    AudioExportSession(std::string source, std::unique_ptr<AudioFile> file);

    Status fail(Failure failure, AudioError error);
    bool encode(const Request& request, const std::string& path,
                const std::function<void(float)>& progress);

    std::string m_source;
    std::unique_ptr<AudioFile> m_file;
    std::atomic<Status> m_status{Status::Waiting};
    std::atomic<float> m_progress{0};
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_errorMutex;
    Failure m_failure = Failure::None;
    AudioError m_error;
    std::thread m_thread;
};

} // namespace tonewell
