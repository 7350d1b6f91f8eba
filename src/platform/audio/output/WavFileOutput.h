#pragma once

#include "platform/audio/output/AudioOutput.h"
#include "platform/audio/output/PacedRenderThread.h"

#include <memory>
#include <string>
#include <vector>

namespace tonewell {

class WavWriter;

/// Plays in real time, like NullOutput, and keeps what it rendered as a 32-bit float WAV file.
/// The file appears at its path, complete, when `stop()` returns; until then it is written
/// beside it under another name. Each start() begins the file anew.
class WavFileOutput final : public AudioOutput {
public:
    explicit WavFileOutput(std::string path, double sampleRate = 48000, int blockFrames = 1024);
    ~WavFileOutput() override;

    std::string name() const override { return "wav"; }
    /// Creates the file, so an unwritable path is reported here.
    bool open(std::string* error) override;
    AudioFormat format() const override { return format_; }
    int maxBlockFrames() const override { return blockFrames_; }
    bool start(RenderCallback render, std::string* error) override;
    /// Stops rendering and completes the file.
    void stop() override;
    /// False once stopped, and also when writing failed.
    bool isRunning() const override { return thread_.isRunning(); }

    const std::string& path() const { return path_; }
    /// Why the last recording was lost; empty when it was written. Read after stop().
    const std::string& lastError() const { return lastError_; }

private:
    bool createWriter(std::string* error);

    std::string path_;
    AudioFormat format_;
    int blockFrames_;
    std::vector<float> block_;
    RenderCallback render_;
    std::unique_ptr<WavWriter> writer_;
    bool started_ = false;
    std::string lastError_; ///< written by the render thread only while it runs
    PacedRenderThread thread_;
};

} // namespace tonewell
