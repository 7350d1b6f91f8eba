/*
 * Renders into nowhere at real-time pace: start() stops any earlier run, sizes a scratch block
 * once (16384 frames × 2 channels = 32768 floats, so ticks never allocate) and lets
 * PacedRenderThread call the render callback on it each period.
 */
#include "platform/audio/output/NullOutput.h"

namespace tonewell {

NullOutput::NullOutput(double sampleRate, int blockFrames)
    : m_format{sampleRate, 2}
    , m_blockFrames(blockFrames) {
}

NullOutput::~NullOutput() {
    stop();
}

bool NullOutput::open(std::string* /*error*/) {
    return true;
}

bool NullOutput::start(RenderCallback render, std::string* /*error*/) {
    stop();
    m_render = std::move(render);
    m_block.assign(static_cast<size_t>(m_blockFrames) * m_format.channels, 0.0f);
    m_thread.start(m_format.sampleRate, m_blockFrames, [this] {
        m_render(m_block.data(), m_blockFrames);
        return true;
    });
    return true;
}

void NullOutput::stop() {
    m_thread.stop();
    m_render = nullptr;
}

} // namespace tonewell
