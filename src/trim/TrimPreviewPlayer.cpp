/*
 * Plays a range of a source file for previewing a trim, through a one-band audio graph with its
 * equalizer bypassed. The file and graph are opened lazily on the first `play()` and reused after
 * that. While playing, a precise timer polls the player node's sample time to emit positions and
 * ends playback at the range's end. A generation counter, bumped on every stop and new segment,
 * makes completion callbacks from replaced or stopped segments do nothing.
 */
#include "trim/TrimPreviewPlayer.h"

#include "platform/audio/AudioGraph.h"
#include "platform/audio/file/AudioFile.h"
#include "platform/audio/output/AudioOutput.h"
#include "platform/files/FileName.h"
#include "trim/TrimLog.h"

#include <algorithm>
#include <cmath>

namespace tonewell {

TrimPreviewPlayer::TrimPreviewPlayer(QString source, std::string output, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_outputName(std::move(output)) {
    m_timer.setInterval(kReportIntervalMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TrimPreviewPlayer::report);
}

// Bumping the generation first makes any completion the stop queues compare unequal and do
// nothing.
TrimPreviewPlayer::~TrimPreviewPlayer() {
    if (m_graph) {
        ++m_generation;
        m_graph->playerNode().stop();
        m_graph->stop();
    }
}

bool TrimPreviewPlayer::open(QString* error) {
    // Once opened, the file and graph are reused; on failure nothing is kept, and `error` is set
    // only when a pointer is given.
    if (m_graph)
        return true;
    AudioError fileError;
    std::shared_ptr<AudioFile> file = AudioFile::open(FileName::encodeToStd(m_source), &fileError);
    if (!file) {
        if (error)
            *error = FileName::decode(fileError.description);
        return false;
    }
    std::string notice;
    std::string why;
    std::unique_ptr<AudioOutput> output = createAudioOutput(m_outputName, &notice, &why);
    if (!output) {
        if (error)
            *error = QString::fromStdString(why);
        return false;
    }
    // One band, bypassed: the preview plays the file as it is.
    auto graph = std::make_unique<AudioGraph>(1, std::move(output));
    graph->equalizer().setBypass(true);
    graph->connect(file->processingFormat());
    if (!graph->start(&why)) {
        if (error)
            *error = QString::fromStdString(why);
        return false;
    }
    // Both are stored only after the graph starts, so a failure at any step leaves the player
    // unopened and the next `play()` retries.
    m_file = std::move(file);
    m_graph = std::move(graph);
    return true;
}

bool TrimPreviewPlayer::play(double from, double to, QString* error) {
    if (!open(error))
        return false;
    const double rate = m_file->processingFormat().sampleRate;
    const int64_t length = m_file->length();
    // The range becomes whole frames clamped to the file: at 44100 Hz, from 1.5 gives frame 66150,
    // and the end is never before the first frame.
    const int64_t first = std::clamp<int64_t>(std::llround(from * rate), 0, length);
    const int64_t end = std::clamp<int64_t>(std::llround(to * rate), first, length);
    PlayerNode& node = m_graph->playerNode();
    // The first bump discards a completion from the segment being stopped; the second tags the new
    // segment.
    ++m_generation;
    node.stop();
    m_from = double(first) / rate;
    m_to = double(end) / rate;
    m_position = m_from;
    const unsigned generation = ++m_generation;
    node.scheduleSegment(m_file, first, end - first, [this, generation] {
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                // The completion ends playback only for the current segment while it is still
                // playing, not after a pause, stop or newer `play()`.
                if (generation == m_generation && m_playing)
                    finish();
            },
            Qt::QueuedConnection);
    });
    node.play();
    m_playing = true;
    m_timer.start();
    Q_EMIT positionChanged(m_position);
    return true;
}

void TrimPreviewPlayer::pause() {
    if (!m_playing)
        return;
    m_playing = false;
    m_timer.stop();
    m_graph->playerNode().pause();
}

void TrimPreviewPlayer::stop() {
    m_playing = false;
    m_timer.stop();
    if (m_graph) {
        ++m_generation;
        m_graph->playerNode().stop();
    }
}

void TrimPreviewPlayer::report() {
    // Positions are skipped while the node reports no sample time.
    const std::optional<int64_t> played = m_graph->playerNode().sampleTime();
    if (!played)
        return;
    // The node's sample time is taken as frames played since the segment began: 44100 frames at
    // 44100 Hz after a start at 10 gives 11, capped at `m_to`.
    m_position = std::min(m_to, m_from + double(*played) / m_file->processingFormat().sampleRate);
    Q_EMIT positionChanged(m_position);
    if (m_position >= m_to)
        finish();
}

// Reached from `report()` or from the segment's completion; `stop()` bumps the generation, so the
// other path does not end playback a second time.
void TrimPreviewPlayer::finish() {
    stop();
    m_position = m_to;
    qCInfo(lcTrim) << "Player ends playing";
    Q_EMIT positionChanged(m_position);
    Q_EMIT ended();
}

} // namespace tonewell
