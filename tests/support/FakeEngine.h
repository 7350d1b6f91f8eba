#pragma once

#include "engine/PlaybackEngine.h"

#include <QList>
#include <cmath>

namespace tonewell::test {

/// An engine for view-model tests: decodes nothing, keeps the state a real engine would report
/// and lets the test move the position on and end the file.
class FakeEngine : public PlaybackEngine {
public:
    static constexpr float kRate = 44100.0f;

    void setDelegate(AudioManagerDelegate* delegate) override { m_delegate = delegate; }
    AudioManagerDelegate* delegate() const override { return m_delegate; }

    bool loadAndPlay(const QUrl& url) override {
        loaded << url;
        // As the engine does, a file it cannot open leaves the one before playing.
        if (unreadable.contains(url))
            return false;
        m_hasFile = true;
        m_playing = true;
        m_position = 0;
        return true;
    }
    void resumePlayback() override { m_playing = m_hasFile; }
    void pausePlayback() override { m_playing = false; }
    void seekTo(float seconds) override {
        m_position = static_cast<int64_t>(std::lround(std::max(0.0f, seconds) * kRate));
    }
    bool isPlaying() const override { return m_playing; }
    bool hasAudioFile() const override { return m_hasFile; }
    float fileDurationSeconds() const override { return m_hasFile ? duration : 0.0f; }
    float audioSampleRate() const override { return m_hasFile ? kRate : 0.0f; }
    int64_t currentPosition() const override { return m_position; }

    void setBandGain(int band, float gainDb) override {
        if (band >= 0 && band < gains.size())
            gains[band] = gainDb;
    }
    void updateEqualizerBandValues(const QVector<float>& values) override { gains = values; }
    void updateBassValue(float level) override { bass = level; }
    void setVolume(float value) override { volume = value; }

    /// Plays on for `seconds` and sends the time report the engine's timer would.
    void advance(double seconds) {
        m_position += static_cast<int64_t>(std::lround(seconds * kRate));
        if (m_delegate)
            m_delegate->audioManagerDidUpdateTime(QStringLiteral("00:00"), QStringLiteral("00:00"));
    }
    /// The file played to its end.
    void finish() {
        m_playing = false;
        if (m_delegate)
            m_delegate->audioManagerDidFinish(QStringLiteral("00:00"), QStringLiteral("00:00"));
    }

    QList<QUrl> loaded;
    /// Files that fail to open.
    QList<QUrl> unreadable;
    float duration = 180.0f;
    QVector<float> gains = QVector<float>(7, 0.0f);
    float bass = 0;
    float volume = 1;

private:
    AudioManagerDelegate* m_delegate = nullptr;
    bool m_hasFile = false;
    bool m_playing = false;
    int64_t m_position = 0;
};

} // namespace tonewell::test
