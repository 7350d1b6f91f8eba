/*
 * Plays one media item either from a local file through an audio graph with its equalizer
 * bypassed, or from a network stream through a StreamPlayer. setNowPlayingItem stops what plays,
 * bumps a generation counter, resets every position and flag, and opens the file or the stream.
 * play, pause and the time methods then work on whichever source is present. A seek made before a
 * stream knows its duration, or before a file is open, is held in m_pendingTime. End reports are
 * queued back to this object and carry the generation they were made for, so a late report from an
 * earlier item cannot stop the current one.
 */
#include "platform/media/SystemMusicPlayer.h"

#include "platform/audio/AudioGraph.h"
#include "platform/audio/PlayerNode.h"
#include "platform/audio/file/AudioFile.h"
#include "platform/audio/output/AudioOutput.h"
#include "platform/media/MediaLog.h"
#include "platform/stream/StreamPlayer.h"

#include <QFile>
#include <algorithm>
#include <utility>

namespace tonewell {

namespace {
/// One band, flat: the graph's equalizer stays out of the way.
constexpr int kFlatBands = 1;
} // namespace

SystemMusicPlayer::SystemMusicPlayer(OutputFactory outputs, QObject* parent)
    : QObject(parent)
    , m_outputs(std::move(outputs)) {
}

// Stops the player node and then the graph before the members go; a stream, if any, is released
// with m_stream.
SystemMusicPlayer::~SystemMusicPlayer() {
    if (m_graph) {
        m_graph->playerNode().stop();
        m_graph->stop();
    }
}

// An unchanged state emits nothing, and the signal goes out only between
// beginGeneratingPlaybackNotifications and endGeneratingPlaybackNotifications.
void SystemMusicPlayer::setState(PlaybackState state) {
    if (m_state == state)
        return;
    m_state = state;
    if (m_notify)
        Q_EMIT playbackStateDidChange();
}

// Clearing m_playWhenReady keeps a source that opens later from starting. playbackFailed is
// emitted even while notifications are off.
void SystemMusicPlayer::fail(const QString& message) {
    m_error = message;
    m_playWhenReady = false;
    qCWarning(lcMedia).noquote() << "The system player cannot play:" << message;
    setState(PlaybackState::stopped);
    Q_EMIT playbackFailed(message);
}

// The graph is built once, on the first play of a local file. An empty factory or a null output
// fails the item and leaves m_graph null, so a later play tries again.
bool SystemMusicPlayer::ensureGraph() {
    if (m_graph)
        return true;
    std::unique_ptr<AudioOutput> output = m_outputs ? m_outputs() : nullptr;
    if (!output) {
        fail(QStringLiteral("no sound output"));
        return false;
    }
    // One band with the equalizer bypassed lets the sound pass unchanged.
    m_graph = std::make_unique<AudioGraph>(kFlatBands, std::move(output));
    m_graph->equalizer().setBypass(true);
    return true;
}

void SystemMusicPlayer::setNowPlayingItem(const std::optional<MediaItem>& item) {
    // Any end report already queued for the previous item now carries a stale generation, and
    // finished ignores it.
    ++m_generation;
    m_stream.reset();
    if (m_graph)
        m_graph->playerNode().stop();
    m_file.reset();
    m_scheduledFrom.reset();
    m_startFrame = 0;
    m_pendingTime = 0;
    m_playWhenReady = false;
    m_error.clear();
    m_item = item;
    setState(PlaybackState::stopped);
    if (m_notify)
        Q_EMIT nowPlayingItemDidChange();
    // No item, or an item without an asset address, leaves the player empty and stopped with no
    // error.
    if (!item || item->assetUrl.isEmpty())
        return;
    if (item->hasProtectedAsset) {
        // Nothing here holds the keys of an encrypted song.
        fail(QStringLiteral("%1 is protected").arg(item->title));
        return;
    }
    if (item->assetUrl.isLocalFile())
        openLocal(item->assetUrl.toLocalFile());
    else
        openStream(item->assetUrl);
}

void SystemMusicPlayer::openLocal(const QString& path) {
    AudioError error;
    std::shared_ptr<AudioFile> file =
        AudioFile::open(QFile::encodeName(path).toStdString(), &error);
    if (!file) {
        fail(QString::fromStdString(error.description));
        return;
    }
    m_file = std::move(file);
    const auto rate = double(m_file->processingFormat().sampleRate);
    // The pending time becomes a start frame clamped to the file. For example, 2.5 s at 44100 Hz
    // gives frame 110250, and 1000 s in a 60 s file gives the file's length.
    m_startFrame = std::clamp(int64_t(m_pendingTime * rate), int64_t(0), m_file->length());
    if (m_playWhenReady)
        play();
}

void SystemMusicPlayer::openStream(const QUrl& url) {
    StreamPlayerOptions options;
    // The stream builds its own output from a copy of the same factory, and writes "no sound
    // output" into the error text when there is none.
    options.output = [outputs = m_outputs](std::string* error) {
        std::unique_ptr<AudioOutput> output = outputs ? outputs() : nullptr;
        if (!output && error)
            *error = "no sound output";
        return output;
    };
    options.userAgent = QStringLiteral("Tonewell/%1").arg(QStringLiteral(TONEWELL_VERSION));
    m_stream = std::make_unique<StreamPlayer>(url, std::move(options));
    // An address the stream will not take drops it at once, before any signal is connected.
    if (!m_stream->isPlayable()) {
        m_stream.reset();
        fail(QStringLiteral("%1 is not an http(s) address").arg(url.toString()));
        return;
    }
    StreamPlayer* stream = m_stream.get();
    // The stream is dropped later: these reports come from inside it.
    const auto drop = [this, stream](const QString& error) {
        // The reset is queued so the StreamPlayer is not deleted inside its own signal. The
        // pointer check skips a stream that a new item has already replaced.
        QMetaObject::invokeMethod(
            this,
            [this, stream, error] {
                if (m_stream.get() != stream)
                    return;
                m_stream.reset();
                fail(error);
            },
            Qt::QueuedConnection);
    };
    connect(stream, &StreamPlayer::failed, this, drop);
    // Before any audio, a connection that fails (a refused certificate, no such file) ends the
    // song; later ones are the stream's to mend by connecting again.
    connect(stream, &StreamPlayer::errorTextChanged, this, [stream, drop](const QString& error) {
        if (!error.isEmpty() && !stream->hasStartedAudio())
            drop(error);
    });
    // A seek asked for before the duration was known is applied once, when the duration arrives,
    // and m_pendingTime goes back to 0.
    connect(stream, &StreamPlayer::durationChanged, this, [this, stream] {
        if (m_pendingTime > 0 && stream->duration())
            stream->seek(std::exchange(m_pendingTime, 0.0));
    });
    // The captured generation ties the end report to this item. Queuing it runs finished outside
    // the stream's signal.
    connect(stream, &StreamPlayer::didPlayToEnd, this, [this, generation = m_generation] {
        QMetaObject::invokeMethod(
            this, [this, generation] { finished(generation); }, Qt::QueuedConnection);
    });
}

// Stops the node and schedules the file from `frame` to its end; m_startFrame records where the
// schedule begins.
void SystemMusicPlayer::schedule(int64_t frame) {
    PlayerNode& node = m_graph->playerNode();
    node.stop();
    m_startFrame = frame;
    const quint64 generation = m_generation;
    node.scheduleSegment(m_file, frame, m_file->length() - frame, [this, generation] {
        QMetaObject::invokeMethod(
            this, [this, generation] { finished(generation); }, Qt::QueuedConnection);
    });
}

// Only an end for the current item while it plays counts; a stale generation or a paused or
// stopped player is ignored.
void SystemMusicPlayer::finished(quint64 generation) {
    if (generation != m_generation || m_state != PlaybackState::playing)
        return;
    // At the end the time reads 0 and the player is not playing: what its watcher looks for.
    if (m_stream) {
        m_stream.reset();
        m_pendingTime = 0;
        setState(PlaybackState::stopped);
        return;
    }
    // Clearing m_scheduledFrom makes the next play schedule again from frame 0.
    m_graph->playerNode().stop();
    m_startFrame = 0;
    m_pendingTime = 0;
    m_scheduledFrom.reset();
    setState(PlaybackState::stopped);
}

void SystemMusicPlayer::play() {
    if (!m_item)
        return;
    // A stream that fails inside play leaves the state as it was.
    if (m_stream) {
        m_stream->play();
        if (!m_stream->hasFailed())
            setState(PlaybackState::playing);
        return;
    }
    if (!m_file) {
        // Still arriving: it starts once it is here, and counts as playing meanwhile.
        m_playWhenReady = m_error.isEmpty();
        if (m_playWhenReady)
            setState(PlaybackState::playing);
        return;
    }
    if (!ensureGraph())
        return;
    // The graph is connected to the file's format on each play. The node is scheduled only when
    // nothing is scheduled yet, so a resume after pause goes on where the node stopped.
    m_graph->connect(m_file->processingFormat());
    if (!m_scheduledFrom) {
        schedule(m_startFrame);
        m_scheduledFrom = m_startFrame;
    }
    std::string error;
    // A device that will not start fails the item; the schedule stays, so a later play starts the
    // graph again.
    if (!m_graph->start(&error)) {
        fail(QString::fromStdString(error));
        return;
    }
    m_graph->playerNode().play();
    setState(PlaybackState::playing);
}

// Pauses each source that is present. Only a playing state becomes paused, so pausing a stopped
// player leaves it stopped.
void SystemMusicPlayer::pause() {
    m_playWhenReady = false;
    if (m_stream)
        m_stream->pause();
    if (m_graph)
        m_graph->playerNode().pause();
    if (m_state == PlaybackState::playing)
        setState(PlaybackState::paused);
}

// For a file, the time is the schedule's first frame plus the node's samples since, over the rate.
// For example, from frame 441000 with 22050 samples played at 44100 Hz, the time is 10.5 s. Before
// any schedule, m_startFrame alone counts.
double SystemMusicPlayer::currentPlaybackTime() const {
    if (m_stream)
        return m_stream->hasStartedAudio() ? m_stream->currentTime() : m_pendingTime;
    if (!m_file)
        return m_pendingTime;
    const double rate = m_file->processingFormat().sampleRate;
    int64_t frame = m_startFrame;
    if (m_graph && m_scheduledFrom)
        frame = *m_scheduledFrom + m_graph->playerNode().sampleTime().value_or(0);
    return rate > 0 ? double(frame) / rate : 0.0;
}

void SystemMusicPlayer::setCurrentPlaybackTime(double seconds) {
    // Negative times become 0. The time is kept as pending for a stream without a duration, or
    // when no file is open yet.
    seconds = std::max(0.0, seconds);
    m_pendingTime = seconds;
    if (m_stream && m_stream->duration()) {
        m_pendingTime = 0;
        m_stream->seek(seconds);
        return;
    }
    if (!m_file)
        return;
    const double rate = m_file->processingFormat().sampleRate;
    const int64_t frame = std::clamp(int64_t(seconds * rate), int64_t(0), m_file->length());
    m_startFrame = frame;
    // Once scheduled, the node is rescheduled at the new frame and restarted only if it was
    // playing, since schedule stops it. Before the first play, m_startFrame is enough.
    if (m_graph && m_scheduledFrom) {
        const bool playing = m_graph->playerNode().isPlaying();
        schedule(frame);
        m_scheduledFrom = frame;
        if (playing)
            m_graph->playerNode().play();
    }
}

// The stream's reported duration comes first, then the file's frames over its rate, then the
// length stored on the item.
double SystemMusicPlayer::playbackDuration() const {
    if (m_stream && m_stream->duration())
        return *m_stream->duration();
    if (m_file && m_file->processingFormat().sampleRate > 0)
        return double(m_file->length()) / m_file->processingFormat().sampleRate;
    return m_item ? m_item->playbackDuration : 0.0;
}

} // namespace tonewell
