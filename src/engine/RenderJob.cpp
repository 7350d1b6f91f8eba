/*
 * Renders one input file offline through an AudioGraph set up with the stored effects, and writes
 * the result through an AudioFileWriter. run opens the input, creates the writer, then builds and
 * configures the graph. It then lets OfflineRenderer pull blocks, handing each block to the writer
 * after checking the cancel flag. A cancelled render aborts the writer, while a failed write or
 * finish reports OutputFailed.
 */
#include "engine/RenderJob.h"

#include "engine/EffectBands.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/OfflineRenderer.h"
#include "platform/audio/file/AudioFile.h"
#include "platform/audio/output/AudioOutput.h"

#include <algorithm>

namespace tonewell {

namespace {

// Sets the equalizer bands up on every call, then applies only the effects that are present, so
// absent ones keep what setUp gives them.
void applyEffects(const StoredEffects& effects, AudioGraph& graph) {
    EqualizerUnit& unit = graph.equalizer();
    EffectBands::setUp(unit);
    if (effects.equalizerGains)
        EffectBands::setEqualizerGains(unit, *effects.equalizerGains);
    if (effects.bassLevel)
        EffectBands::setBassLevel(unit, *effects.bassLevel);
    // An absent volume plays at 1.0, the unchanged level.
    graph.playerNode().setVolume(effects.volume.value_or(1.0f));
}

} // namespace

RenderJob::Result RenderJob::run(const Progress& progress) {
    Result result;
    std::shared_ptr<AudioFile> file = AudioFile::open(m_request.input, &result.error);
    if (!file) {
        result.status = Status::InputFailed;
        return result;
    }
    const AudioFormat input = file->processingFormat();
    // The output keeps the input rate but has at most two channels: a mono file stays mono, and a
    // six-channel file renders as stereo.
    const AudioFormat output{input.sampleRate, std::min(input.channels, 2)};
    // Checked before the writer exists, so a render cancelled early touches no file at all.
    if (m_cancelled.load(std::memory_order_relaxed)) {
        result.status = Status::Cancelled;
        return result;
    }
    auto writer = AudioFileWriter::create(m_request.output, output, m_request.type, &result.error);
    if (!writer) {
        result.status = Status::OutputFailed;
        return result;
    }

    // The graph is sized for the equalizer bands plus the bass bands, both of which applyEffects
    // configures.
    AudioGraph graph(EffectBands::numberOfEqualizerBands + EffectBands::numberOfBassBands, nullptr,
                     output);
    applyEffects(m_request.effects, graph);
    graph.connect(input);
    graph.playerNode().scheduleFile(file, {});
    graph.playerNode().play();

    const int64_t total = file->length();
    bool cancelled = false;
    OfflineRenderer renderer(graph);
    // The renderer runs `total` input frames and calls the first callback with each block and the
    // second with frames done so far.
    const bool written = renderer.run(
        total,
        [&](const float* frames, int count) {
            // Returning false ends the render, and the local flag tells the code after the render
            // that cancellation, not a write failure, stopped it.
            if (m_cancelled.load(std::memory_order_relaxed)) {
                cancelled = true;
                return false;
            }
            return writer->write(frames, count, &result.error);
        },
        [&](int64_t done) {
            if (progress)
                progress(done, total);
        });
    graph.playerNode().stop();
    // The count is reported even for a cancelled or failed render.
    result.framesWritten = writer->framesWritten();
    if (cancelled) {
        // abort leaves nothing at the output path, as the class promises for an incomplete render.
        writer->abort();
        result.status = Status::Cancelled;
        return result;
    }
    // A write that failed during rendering and a finish that failed both give OutputFailed; the
    // writer receives result.error to fill.
    if (!written || !writer->finish(&result.error)) {
        result.status = Status::OutputFailed;
        return result;
    }
    return result;
}

} // namespace tonewell
