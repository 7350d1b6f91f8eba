#pragma once

#include <memory>

namespace tonewell {

/// A bank of parametric peaking bands (the standard cookbook peaking biquad, bandwidth in
/// octaves) run in series, with a global gain and a bypass.
///
/// Two phases, as every DSP unit here: `prepare()` allocates for one format on a non-audio thread;
/// `process()` runs on the audio thread and never allocates, locks or logs. The setters are
/// lock-free and may be called from any thread while `process()` runs: the new values reach the
/// audio at the next processed block and gain changes are ramped so a slider drag makes no click.
/// A band whose frequency is at or above the Nyquist frequency is bypassed.
class EqualizerUnit {
public:
    explicit EqualizerUnit(int bandCount);
    ~EqualizerUnit();
    EqualizerUnit(const EqualizerUnit&) = delete;
    EqualizerUnit& operator=(const EqualizerUnit&) = delete;

    int bandCount() const;

    void setBandFrequency(int band, float hz);
    void setBandBandwidth(int band, float octaves);
    void setBandGain(int band, float gainDb);
    void setBandBypass(int band, bool bypass);
    float bandFrequency(int band) const;
    float bandBandwidth(int band) const;
    float bandGain(int band) const; ///< the last value set, in dB
    bool bandBypass(int band) const;

    void setGlobalGain(float gainDb);
    float globalGain() const;
    void setBypass(bool bypass);
    bool bypass() const;

    /// Allocates filter state for interleaved float audio of `channels` channels at
    /// `sampleRate`, blocks of at most `maxFrames`. Clears the state. Not on the audio thread.
    void prepare(double sampleRate, int channels, int maxFrames);
    /// Clears the filter memories (a new stream starts). Audio thread allowed.
    void reset();
    /// Filters `frames` interleaved frames in place. Audio thread; `frames` <= maxFrames.
    void process(float* interleaved, int frames);

    /// Magnitude response in dB at `hz` for the settings in force (bands and global gain), as the
    /// filters run after ramps settle. For tests and displays; not on the audio thread.
    double responseDb(double hz) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_d;
};

} // namespace tonewell
