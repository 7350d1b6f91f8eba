#pragma once

#include "engine/EngineListeners.h"

#include <QString>
#include <QUrl>
#include <QVector>
#include <cstdint>

namespace tonewell {

/// What the player page and the effect panels drive: the effects engine (`AudioManager`), or a
/// scripted engine in view-model tests. Main thread only.
class PlaybackEngine {
public:
    virtual ~PlaybackEngine() = default;

    /// The listener for time reports, the end of a file and resumes; null removes it.
    virtual void setDelegate(AudioManagerDelegate* delegate) = 0;
    virtual AudioManagerDelegate* delegate() const = 0;

    /// False when the file cannot be opened: what was loaded before stays loaded.
    virtual bool loadAndPlay(const QUrl& url) = 0;
    virtual void resumePlayback() = 0;
    virtual void pausePlayback() = 0;
    virtual void seekTo(float seconds) = 0;
    /// The route changed: the output lets go of its device, and the next resume starts it again
    /// on the one sound goes to now.
    virtual void stopEngine() {}
    virtual bool isPlaying() const = 0;
    virtual bool hasAudioFile() const = 0;
    virtual float fileDurationSeconds() const = 0;
    virtual float audioSampleRate() const = 0;
    /// The position at the last time report, in frames.
    virtual int64_t currentPosition() const = 0;

    virtual void setBandGain(int band, float gainDb) = 0;
    virtual void updateEqualizerBandValues(const QVector<float>& gains) = 0;
    virtual void updateBassValue(float level) = 0;
    /// Player volume, linear; the volume booster's level ÷ 100.
    virtual void setVolume(float volume) = 0;
};

} // namespace tonewell
