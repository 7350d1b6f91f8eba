#pragma once

#include "platform/audio/output/AudioOutput.h"
#include "platform/audio/output/PacedRenderThread.h"

#include <memory>
#include <string>
#include <vector>

namespace tonewell {

class AudioFileWriter;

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
    AudioFormat format() const override { return m_format; }
    int maxBlockFrames() const override { return m_blockFrames; }
    bool start(RenderCallback render, std::string* error) override;
    /// Stops rendering and completes the file.
    void stop() override;
    /// False once stopped, and also when writing failed.
    bool isRunning() const override { return m_thread.isRunning(); }

    const std::string& path() const { return m_path; }
    /// Why the last recording was lost; empty when it was written. Read after stop().
    const std::string& lastError() const { return m_lastError; }

private:
    bool createWriter(std::string* error);

    std::string m_path;
    AudioFormat m_format;
    int m_blockFrames;
    std::vector<float> m_block;
    RenderCallback m_render;
    std::unique_ptr<AudioFileWriter> m_writer;
    bool m_started = false;
    std::string m_lastError; ///< written by the render thread only while it runs
    PacedRenderThread m_thread;
};

} // namespace tonewell
