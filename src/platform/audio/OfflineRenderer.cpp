/*
 * Renders a graph offline in 4096-frame blocks, waiting for the player node's decoder before each
 * pull so render() finds decoded data. The limiter's latency is dropped from the front, and the
 * last block is trimmed so exactly totalFrames frames reach the sink.
 */
#include "platform/audio/OfflineRenderer.h"

#include "platform/audio/AudioGraph.h"

#include <algorithm>
#include <vector>

namespace tonewell {

bool OfflineRenderer::run(int64_t totalFrames, const Sink& sink, const Progress& progress) {
    constexpr int kBlock = AudioGraph::kMaxBlockFrames;
    const int channels = std::max(1, m_graph.outputFormat().channels);
    std::vector<float> block(static_cast<std::size_t>(kBlock) * channels);
    int64_t skip = m_graph.mainMixer().latencyFrames();
    int64_t done = 0;
    while (done < totalFrames) {
        m_graph.playerNode().waitForFrames(kBlock);
        m_graph.render(block.data(), kBlock);
        // Example: a latency of 256 frames makes the first block deliver frames 256 to 4095, 3840
        // in all. A latency of 4096 or more yields blocks with frames 0, which go uncounted.
        int offset = static_cast<int>(std::min<int64_t>(skip, kBlock));
        skip -= offset;
        // The last block is cut to the frames still owed, so done ends at exactly totalFrames.
        const int frames = static_cast<int>(std::min<int64_t>(kBlock - offset, totalFrames - done));
        if (frames > 0) {
            if (!sink(block.data() + static_cast<std::ptrdiff_t>(offset) * channels, frames))
                return false;
            done += frames;
            if (progress)
                progress(done);
        }
    }
    return true;
}

} // namespace tonewell
