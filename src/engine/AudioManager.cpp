/*
 * Plays one audio file through an AudioGraph. loadAndPlay opens the file, stops the player node
 * and records its format and length. startEngine then connects and starts the graph, schedules the
 * file and resumes. A shared atomic flag, set by the completion given with each schedule, tells
 * the manager when the node is free for a new schedule. A 500 ms timer polls the node's sample
 * time plus m_seekFrame to give position and time texts to the delegate and to detect the end.
 * While playing, a mixer tap keeps an RMS meter level and a copy of the last buffer.
 */
#include "engine/AudioManager.h"

#include "engine/EffectBands.h"
#include "engine/EngineListeners.h"
#include "engine/EngineLog.h"
#include "engine/StoredEffects.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/file/AudioFile.h"
#include "platform/audio/output/AudioOutput.h"
#include "platform/files/FileName.h"
#include "store/DefaultManager.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace tonewell {

namespace {
constexpr int kTimerIntervalMs = 500;
constexpr int kTapBufferFrames = 1024;
} // namespace

// The graph gets one equalizer unit covering both the equalizer and the bass bands. The schedule
// flag starts true so the first file gets scheduled.
AudioManager::AudioManager(int numberOfEqualizerBands, std::unique_ptr<AudioOutput> output,
                           DefaultManager& defaults, EngineListeners& listeners, QObject* parent)
    : QObject(parent)
    , m_numberOfEqualizerBands(numberOfEqualizerBands)
    , m_numberOfBassBands(EffectBands::numberOfBassBands)
    , m_defaults(defaults)
    , m_listeners(listeners)
    , m_graph(std::make_unique<AudioGraph>(numberOfEqualizerBands + EffectBands::numberOfBassBands,
                                           std::move(output)))
    , m_needsFileScheduled(std::make_shared<std::atomic<bool>>(true))
    , m_playerTime{timeText(0), timeText(0)} {
    m_timer.setInterval(kTimerIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &AudioManager::updateCurrentValues);
    watchOutput();
    setupEqualizer();
}

void AudioManager::watchOutput() {
    AudioOutput* output = m_graph->output();
    if (!output)
        return;
    // Called on the output's thread; queued to this object, so a report still in flight when
    // the engine is destroyed is dropped with it.
    output->setFailureCallback([this](const std::string& reason) {
        QMetaObject::invokeMethod(
            this, [this, text = QString::fromStdString(reason)] { Q_EMIT outputFailed(text); },
            Qt::QueuedConnection);
    });
    output->setCorkRequestCallback([this](bool cork) {
        QMetaObject::invokeMethod(
            this, [this, cork] { Q_EMIT corkRequested(cork); }, Qt::QueuedConnection);
    });
}

// A null output fails with a message. A new output gets the failure and cork callbacks, and the
// graph is restarted only once a file has reached the ready state.
bool AudioManager::switchOutput(std::unique_ptr<AudioOutput> output, std::string* error) {
    if (!output) {
        if (error)
            *error = "no output to switch to";
        return false;
    }
    m_graph->replaceOutput(std::move(output));
    watchOutput();
    if (!m_isPlayerReady)
        return true;
    return m_graph->start(error);
}

// The timer is stopped first so updateCurrentValues cannot run during teardown, and the tap is
// removed before the graph stops.
AudioManager::~AudioManager() {
    m_timer.stop();
    removeBufferTap();
    m_graph->stop();
    m_graph->playerNode().stop();
}

void AudioManager::setupEqualizer() {
    EqualizerUnit& unit = m_graph->equalizer();
    EffectBands::setUp(unit, m_numberOfEqualizerBands);
    const StoredEffects stored = StoredEffects::read(m_defaults);
    // Only stored values that are present are applied; the others keep the band defaults.
    if (stored.equalizerGains)
        updateEqualizerBandValues(*stored.equalizerGains);
    if (stored.bassLevel)
        updateBassValue(*stored.bassLevel);
}

void AudioManager::setDelegate(AudioManagerDelegate* delegate) {
    m_listeners.audioManagerDelegate = delegate;
}

AudioManagerDelegate* AudioManager::delegate() const {
    return m_listeners.audioManagerDelegate;
}

bool AudioManager::loadAndPlay(const QUrl& url) {
    AudioError error;
    // A URL that is not a local file is passed on as its full text.
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    std::shared_ptr<AudioFile> file = AudioFile::open(FileName::encodeToStd(path), &error);
    if (!file) {
        qCWarning(lcEngine).noquote() << QStringLiteral("Error reading the audio file: ") +
                                             QString::fromStdString(error.description);
        qCWarning(lcEngine).noquote() << QString::fromStdString(error.debugDescription());
        Q_EMIT fileOpenFailed(QString::fromStdString(error.description));
        return false;
    }
    // Drop what the node holds now: its completion marks the node free before the new file is
    // scheduled, and no completion of the old schedule can run after this returns.
    m_graph->playerNode().stop();

    m_audioFormat = file->processingFormat();
    m_audioLengthSamples = file->length();
    m_audioSampleRate = static_cast<float>(m_audioFormat.sampleRate);
    // For example, 441000 samples at 44100 Hz give 10.0 seconds.
    m_audioLengthSeconds = static_cast<float>(m_audioLengthSamples) / m_audioSampleRate;
    m_audioFile = std::move(file);
    startEngine();
    return true;
}

void AudioManager::startEngine() {
    m_graph->connect(m_audioFormat);
    std::string error;
    if (!m_graph->start(&error)) {
        qCWarning(lcEngine).noquote() << QStringLiteral("= = = > Error starting the player: ") +
                                             QString::fromStdString(error);
        return;
    }
    scheduleFileIfNeeded();
    m_isPlayerReady = true;
    resumePlayback();
}

std::function<void()> AudioManager::scheduleCompletion() {
    // The completion holds its own reference to the flag, not to this, so it stays valid on
    // whatever thread runs it.
    return [flag = m_needsFileScheduled] { flag->store(true); };
}

// Schedules only when the flag says the node is free. The flag is cleared first, and m_seekFrame
// is reset because a whole-file schedule starts at frame 0. The stored volume is reapplied each
// time.
void AudioManager::scheduleFileIfNeeded() {
    if (!m_audioFile || !m_needsFileScheduled->load())
        return;
    m_needsFileScheduled->store(false);
    m_seekFrame = 0;
    if (const std::optional<float> volume = StoredEffects::read(m_defaults).volume)
        setVolume(*volume);
    m_graph->playerNode().scheduleFile(m_audioFile, scheduleCompletion());
    startTimer();
}

void AudioManager::startTimer() {
    m_timer.stop();
    m_timer.start();
}

void AudioManager::resumePlayback() {
    m_timer.stop();
    removeBufferTap();
    m_graph->playerNode().pause();
    // When the graph is not running, it is started here, and a queued startEngine also runs later
    // from the event loop, reconnecting the graph and resuming once more.
    if (!m_graph->isRunning()) {
        if (m_configureSession)
            m_configureSession();
        QMetaObject::invokeMethod(this, &AudioManager::startEngine, Qt::QueuedConnection);
        std::string error;
        if (!m_graph->start(&error)) {
            qCWarning(lcEngine) << "Can not start engine";
            qCWarning(lcEngine).noquote() << QString::fromStdString(error);
        }
    }
    startTimer();
    installBufferTap();
    // After the previous schedule has completed, for example at the end of the file, the whole
    // file is scheduled again from the start.
    if (m_needsFileScheduled->load())
        scheduleFileIfNeeded();
    m_graph->playerNode().play();
    if (AudioManagerDelegate* delegate = m_listeners.audioManagerDelegate)
        delegate->audioManagerDidResume();
}

void AudioManager::stopEngine() {
    m_graph->stop();
}

void AudioManager::pausePlayback() {
    m_timer.stop();
    removeBufferTap();
    m_graph->playerNode().pause();
}

void AudioManager::seekTo(float seconds) {
    if (!m_audioFile)
        return;
    // Seconds become a frame index: 2.5 s at 48000 Hz gives 120000. NaN or infinity gives 0, and
    // the result is clamped to 0..length.
    const double wanted = std::isfinite(seconds) ? double(seconds) * m_audioSampleRate : 0.0;
    const auto frame =
        static_cast<int64_t>(std::clamp(wanted, 0.0, static_cast<double>(m_audioLengthSamples)));
    m_seekFrame = m_currentPosition = frame;

    PlayerNode& node = m_graph->playerNode();
    const bool wasPlaying = node.isPlaying();
    node.stop();
    // A seek to the end leaves the node stopped with nothing new scheduled.
    if (m_currentPosition >= m_audioLengthSamples)
        return;

    updateCurrentValues();
    // The flag is cleared by hand because this segment is scheduled here rather than through
    // scheduleFileIfNeeded.
    m_needsFileScheduled->store(false);
    node.scheduleSegment(m_audioFile, m_seekFrame, m_audioLengthSamples - m_seekFrame,
                         scheduleCompletion());
    if (wasPlaying)
        resumePlayback();
    else
        pausePlayback();
}

void AudioManager::setBandGain(int band, float gainDb) {
    // Indices cover the equalizer bands followed by the bass bands; any index outside that range
    // is ignored.
    if (band >= 0 && band < m_numberOfEqualizerBands + m_numberOfBassBands)
        m_graph->equalizer().setBandGain(band, gainDb);
}

void AudioManager::updateEqualizerBandValues(const QVector<float>& gains) {
    EffectBands::setEqualizerGains(m_graph->equalizer(), gains, m_numberOfEqualizerBands);
}

void AudioManager::updateBassValue(float level) {
    EffectBands::setBassLevel(m_graph->equalizer(), level, m_numberOfEqualizerBands);
}

void AudioManager::setVolume(float volume) {
    m_graph->playerNode().setVolume(volume);
}

float AudioManager::volume() const {
    return m_graph->playerNode().volume();
}

float AudioManager::fileDurationSeconds() const {
    if (!m_audioFile || m_audioSampleRate <= 0)
        return 0.0f;
    // Whole seconds only: 10.9 s reports 10.
    return std::trunc(static_cast<float>(m_audioLengthSamples) / m_audioSampleRate);
}

QString AudioManager::audioFilePath() const {
    return m_audioFile ? QString::fromStdString(m_audioFile->path()) : QString();
}

bool AudioManager::isPlaying() const {
    return m_graph->playerNode().isPlaying();
}

int64_t AudioManager::livePosition() const {
    if (!m_isPlayerReady)
        return m_currentPosition;
    // The node counts from the start of its current schedule, so the seek offset is added. A seek
    // to 120000 with the node at 4800 gives 124800.
    const int64_t position = m_graph->playerNode().sampleTime().value_or(0) + m_seekFrame;
    return std::clamp<int64_t>(position, 0, m_audioLengthSamples);
}

PlayerTime AudioManager::livePlayerTime() const {
    return m_audioFile ? playerTimeAt(livePosition()) : m_playerTime;
}

PlayerTime AudioManager::playerTimeAt(int64_t position) const {
    const double elapsed = static_cast<double>(position) / m_audioSampleRate;
    return {timeText(elapsed), timeText(static_cast<double>(m_audioLengthSeconds) - elapsed)};
}

void AudioManager::updateCurrentValues() {
    if (!m_isPlayerReady)
        return;
    PlayerNode& node = m_graph->playerNode();
    const int64_t position = node.sampleTime().value_or(0) + m_seekFrame;
    m_currentPosition = std::clamp<int64_t>(position, 0, m_audioLengthSamples);

    // The end is detected by polling, using the unclamped position. The delegate hears of the
    // finish at position 0, and then of the time update below.
    if (position >= m_audioLengthSamples) {
        node.stop();
        m_seekFrame = m_currentPosition = 0;
        m_timer.stop();
        m_playerTime = playerTimeAt(m_currentPosition);
        if (AudioManagerDelegate* delegate = m_listeners.audioManagerDelegate)
            delegate->audioManagerDidFinish(m_playerTime.elapsedText, m_playerTime.remainingText);
        removeBufferTap();
        m_playerPausedRecently = true;
        m_playerPausedRecently = false;
    }
    m_playerTime = playerTimeAt(m_currentPosition);
    if (AudioManagerDelegate* delegate = m_listeners.audioManagerDelegate)
        delegate->audioManagerDidUpdateTime(m_playerTime.elapsedText, m_playerTime.remainingText);
}

void AudioManager::installBufferTap() {
    m_isTapConnected = true;
    m_graph->mainMixer().installTap(kTapBufferFrames, [this](const float* data, int frames,
                                                             AudioFormat format) {
        // Counts samples, not frames. For example, 1024 stereo frames give 2048 values, and the
        // meter is their root mean square.
        const std::size_t count = static_cast<std::size_t>(frames) * std::max(1, format.channels);
        double sum = 0;
        for (std::size_t i = 0; i < count; ++i)
            sum += double(data[i]) * data[i];
        m_meterLevel.store(count ? static_cast<float>(std::sqrt(sum / double(count))) : 0.0f,
                           std::memory_order_relaxed);
        {
            // The copy and its format are replaced together under m_bufferMutex, which audioBuffer
            // also takes, so a reader gets a matching pair.
            std::lock_guard lock(m_bufferMutex);
            m_audioBuffer.assign(data, data + count);
            m_audioBufferFormat = format;
        }
        m_listeners.deliverBuffer(PcmBuffer{data, frames, format});
    });
}

void AudioManager::removeBufferTap() {
    m_isTapConnected = false;
    m_graph->mainMixer().removeTap();
    // The meter is zeroed so no stale level is reported while paused.
    m_meterLevel.store(0.0f, std::memory_order_relaxed);
}

std::vector<float> AudioManager::audioBuffer(AudioFormat* format) const {
    std::lock_guard lock(m_bufferMutex);
    if (format)
        *format = m_audioBufferFormat;
    // Returns a copy made under the lock, so the caller's data is not affected by the next tap
    // call.
    return m_audioBuffer;
}

} // namespace tonewell
