#pragma once

#include <cstdint>
#include <functional>

namespace tonewell {

class AudioGraph;

/// Pulls a graph without a device, as fast as the CPU allows, until its player node has played
/// the schedule out. The output holds exactly the scheduled frames: the limiter's look-ahead
/// delay is taken off the front.
class OfflineRenderer {
public:
    /// Receives each rendered block; returning false stops the render (a write failed).
    using Sink = std::function<bool(const float* interleaved, int frames)>;
    using Progress = std::function<void(int64_t framesDone)>;

    explicit OfflineRenderer(AudioGraph& graph)
        : m_graph(graph) {}

    /// Renders `totalFrames` frames (the schedule's length at the output rate). The player node
    /// must hold a schedule and be playing. False when the sink refused a block.
    bool run(int64_t totalFrames, const Sink& sink, const Progress& progress = {});

private:
    AudioGraph& m_graph;
};

} // namespace tonewell
