#pragma once

#include "platform/audio/output/AudioOutput.h"
#include "platform/audio/output/PacedRenderThread.h"

#include <vector>

namespace tonewell {

/// Plays to nowhere in real time: a thread paced by the steady clock renders blocks and drops
/// them. For machines without a sound server, and for tests that need playback to advance.
class NullOutput final : public AudioOutput {
public:
    // The sound server's usual default rate, so CD-rate music needs no resampling. No device
    // latency to keep low, so blocks of about a third of a second: each wake-up costs more
    // than the rendering it does, and the engine's 0.5 s clock still sees fresh positions.
    explicit NullOutput(double sampleRate = 44100, int blockFrames = 16384);
    ~NullOutput() override;

    std::string name() const override { return "null"; }
    bool open(std::string* error) override;
    AudioFormat format() const override { return m_format; }
    int maxBlockFrames() const override { return m_blockFrames; }
    bool start(RenderCallback render, std::string* error) override;
    void stop() override;
    bool isRunning() const override { return m_thread.isRunning(); }

private:
    AudioFormat m_format;
    int m_blockFrames;
    std::vector<float> m_block;
    RenderCallback m_render;
    PacedRenderThread m_thread;
};

} // namespace tonewell
