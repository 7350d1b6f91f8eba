#pragma once

#include "engine/StoredEffects.h"
#include "platform/audio/file/AudioError.h"
#include "platform/audio/file/AudioFileWriter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace tonewell {

/// Renders one file through the playback effects into an audio file (32-bit float WAV unless
/// asked otherwise), as fast as the machine allows. `run` works on the calling thread and reports
/// progress there; `cancel` may be called from any thread. A render that does not complete leaves
/// nothing at the output path.
class RenderJob {
public:
    struct Request {
        std::string input;     ///< bytes in the file system's encoding
        std::string output;    ///< as OutputTarget lays out: a file, a device, a FIFO or "-"
        StoredEffects effects; ///< the effects that are switched on; absent ones stay flat
        AudioFileType type = AudioFileType::Wav;
    };

    enum class Status { Finished, Cancelled, InputFailed, OutputFailed };

    struct Result {
        Status status = Status::Finished;
        AudioError error; ///< why, for InputFailed and OutputFailed
        int64_t framesWritten = 0;
    };

    /// Frames rendered so far and the render's length, both at the output rate.
    using Progress = std::function<void(int64_t framesDone, int64_t framesTotal)>;

    explicit RenderJob(Request request)
        : m_request(std::move(request)) {}

    Result run(const Progress& progress = {});
    /// Stops a running render at its next block, or the next one before it starts.
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }

private:
    Request m_request;
    std::atomic<bool> m_cancelled{false};
};

} // namespace tonewell
