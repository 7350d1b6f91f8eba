#pragma once

#include "engine/PlaybackEngine.h"
#include "platform/audio/AudioFormat.h"
#include "store/PlayerTime.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVector>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tonewell {

class AudioFile;
class AudioGraph;
class AudioOutput;
class DefaultManager;
class EngineListeners;

/// The effects engine: plays one local file at a time through the equalizer and bass bands with
/// the volume boost, reports the position every 0.5 s and the end of the file, and hands each
/// tapped block of output to the visualizer. All operations on the main thread.
class AudioManager : public QObject, public PlaybackEngine {
    Q_OBJECT
public:
    /// `output` is an opened device (or null clock, or file); `defaults` holds the stored effect
    /// settings, applied when the equalizer unit is built and at each scheduling.
    AudioManager(int numberOfEqualizerBands, std::unique_ptr<AudioOutput> output,
                 DefaultManager& defaults, EngineListeners& listeners, QObject* parent = nullptr);
    ~AudioManager() override;

    void setDelegate(AudioManagerDelegate* delegate) override;
    AudioManagerDelegate* delegate() const override;
    bool loadAndPlay(const QUrl& url) override;
    void resumePlayback() override;
    void pausePlayback() override;
    void seekTo(float seconds) override;
    void stopEngine() override;
    /// Run whenever the engine has to start its output again (the audio session is configured
    /// again first).
    void setSessionConfigurator(std::function<void()> configure) {
        m_configureSession = std::move(configure);
    }
    void setBandGain(int band, float gainDb) override;
    void updateEqualizerBandValues(const QVector<float>& gains) override;
    void updateBassValue(float level) override;
    /// Player-node volume, linear; level ÷ 100 of the volume booster.
    void setVolume(float volume) override;
    float volume() const;
    float fileDurationSeconds() const override;
    void updateCurrentValues();

    int numberOfEqualizerBands() const { return m_numberOfEqualizerBands; }
    int numberOfBassBands() const { return m_numberOfBassBands; }

    // What the player page reads directly.
    bool hasAudioFile() const override { return m_audioFile != nullptr; }
    QString audioFilePath() const;
    int64_t currentPosition() const override { return m_currentPosition; }
    float audioSampleRate() const override { return m_audioSampleRate; }
    int64_t audioLengthSamples() const { return m_audioLengthSamples; }
    float audioLengthSeconds() const { return m_audioLengthSeconds; }
    const PlayerTime& playerTime() const { return m_playerTime; }
    /// The position the node is at now, in frames (currentPosition is the last timer pass's).
    int64_t livePosition() const;
    /// Time texts for livePosition(), computed as the timer pass computes them.
    PlayerTime livePlayerTime() const;
    bool isPlaying() const override;
    bool isPlayerReady() const { return m_isPlayerReady; }
    bool isTapConnected() const { return m_isTapConnected; }
    bool isTimerRunning() const { return m_timer.isActive(); }
    /// RMS of the last tapped block, linear 0 … 1; 0 while no tap is installed.
    float meterLevel() const { return m_meterLevel.load(std::memory_order_relaxed); }
    /// A copy of the last tapped block (interleaved), with its format.
    std::vector<float> audioBuffer(AudioFormat* format = nullptr) const;

    AudioGraph& graph() { return *m_graph; }

    /// Moves playback to another opened output (after outputFailed): the file, position and
    /// playing state carry over. False with `error` when the new output does not start.
    bool switchOutput(std::unique_ptr<AudioOutput> output, std::string* error);

Q_SIGNALS:
    /// `loadAndPlay` could not open the file; the previous file plays on.
    void fileOpenFailed(const QString& description);
    /// The output went away while running (the sound server quit): nothing is heard and the
    /// position stands still until the caller switches to another output. Emitted once per
    /// failure, on the main thread.
    void outputFailed(const QString& reason);
    /// The sound server asks to pause our stream (a call started) or lets it go on.
    void corkRequested(bool cork);

private:
    void watchOutput();
    void setupEqualizer();
    void startEngine();
    void scheduleFileIfNeeded();
    void installBufferTap();
    void removeBufferTap();
    void startTimer();
    PlayerTime playerTimeAt(int64_t position) const;
    std::function<void()> scheduleCompletion();

    const int m_numberOfEqualizerBands;
    const int m_numberOfBassBands;
    DefaultManager& m_defaults;
    EngineListeners& m_listeners;
    std::unique_ptr<AudioGraph> m_graph;
    QTimer m_timer;
    std::function<void()> m_configureSession;

    bool m_isPlayerReady = false;
    std::shared_ptr<std::atomic<bool>> m_needsFileScheduled;
    bool m_playerPausedRecently = false;
    bool m_isTapConnected = false;
    std::shared_ptr<AudioFile> m_audioFile;
    AudioFormat m_audioFormat;
    float m_audioSampleRate = 0;
    int64_t m_audioLengthSamples = 0;
    float m_audioLengthSeconds = 0;
    int64_t m_seekFrame = 0;
    int64_t m_currentPosition = 0;
    PlayerTime m_playerTime;
    std::atomic<float> m_meterLevel{0.0f};

    mutable std::mutex m_bufferMutex; // guards the last tapped block (tap thread writes)
    std::vector<float> m_audioBuffer;
    AudioFormat m_audioBufferFormat;
};

} // namespace tonewell
