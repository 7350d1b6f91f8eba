#pragma once

#include "platform/audio/AudioFormat.h"
#include "platform/audio/MainMixer.h"
#include "platform/audio/PlayerNode.h"
#include "platform/audio/dsp/EqualizerUnit.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace tonewell {

class AudioOutput;

/// The processing graph a local file plays through: player node → equalizer unit → main mixer
/// → output. The output (a device, the null clock or a file) pulls blocks through `render()` on
/// its audio thread; the offline renderer pulls the same function as fast as it can.
/// Control calls on one thread (the main thread).
class AudioGraph {
public:
    /// `output` must be opened; null builds a graph for offline rendering into `offlineFormat`.
    AudioGraph(int equalizerBands, std::unique_ptr<AudioOutput> output,
               AudioFormat offlineFormat = {});
    ~AudioGraph();
    AudioGraph(const AudioGraph&) = delete;
    AudioGraph& operator=(const AudioGraph&) = delete;

    static constexpr int kMaxBlockFrames = 4096;

    PlayerNode& playerNode() { return m_player; }
    EqualizerUnit& equalizer() { return m_equalizer; }
    MainMixer& mainMixer() { return m_mixer; }
    AudioOutput* output() const { return m_output.get(); }
    AudioFormat outputFormat() const { return m_outputFormat; }

    /// Connects the chain for an upstream stream of `format` (the file's processing format).
    /// Safe while the output runs: the audio thread plays silence for the moment it takes.
    void connect(AudioFormat format);
    AudioFormat connectedFormat() const { return m_connected; }

    /// Moves the graph to another opened output, stopping the one it had. The chain is
    /// reconnected for the new output's format; the player node keeps its schedule and state.
    /// The new output is not started.
    void replaceOutput(std::unique_ptr<AudioOutput> output);

    /// Starts the output pulling (a no-op when it runs). False with `error` when it cannot.
    bool start(std::string* error);
    void stop();
    bool isRunning() const;

    /// Pulls one block of `frames` frames in the output format. Audio thread (or the offline
    /// renderer); never allocates or blocks.
    void render(float* out, int frames);

private:
    void lockConfig();
    void unlockConfig();

    std::unique_ptr<AudioOutput> m_output;
    AudioFormat m_outputFormat;
    PlayerNode m_player;
    EqualizerUnit m_equalizer;
    MainMixer m_mixer;
    AudioFormat m_connected;
    std::atomic_flag m_configBusy;
    bool m_started = false;
};

} // namespace tonewell
