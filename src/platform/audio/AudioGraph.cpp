/*
 * Wires a player node, an equalizer and the main mixer into one pull chain: the mixer's source
 * renders the player into the upstream buffer and equalizes it in place. A one-flag spin lock
 * separates connect() on the main thread, which re-prepares all three stages, from render(), which
 * tries the flag once and plays silence rather than wait. render() gives only silence until
 * connect() has run with a valid format.
 */
#include "platform/audio/AudioGraph.h"

#include "platform/audio/output/AudioOutput.h"

#include <cstring>
#include <thread>

namespace tonewell {

// m_output is declared before m_outputFormat, so it has already been moved in when its format is
// read here.
AudioGraph::AudioGraph(int equalizerBands, std::unique_ptr<AudioOutput> output,
                       AudioFormat offlineFormat)
    : m_output(std::move(output))
    , m_outputFormat(m_output ? m_output->format() : offlineFormat)
    , m_equalizer(equalizerBands)
    , m_mixer([this](float* out, int frames) {
        m_player.render(out, frames);
        m_equalizer.process(out, frames);
    }) {
}

AudioGraph::~AudioGraph() {
    stop();
}

void AudioGraph::lockConfig() {
    while (m_configBusy.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
}

void AudioGraph::unlockConfig() {
    m_configBusy.clear(std::memory_order_release);
}

void AudioGraph::connect(AudioFormat format) {
    if (format == m_connected)
        return;
    const int maxFrames =
        m_output ? std::max(m_output->maxBlockFrames(), kMaxBlockFrames) : kMaxBlockFrames;
    lockConfig();
    // The node's layout changes with the chain's: a block rendered in between would be the
    // old channel count written into buffers sized for the new one.
    m_player.prepare(format);
    // Sized for the mixer's largest upstream pull rather than the output block: converting pulls
    // 1024 frames, so maxFrames 512 still gives 1024.
    m_equalizer.prepare(format.sampleRate, format.channels,
                        MainMixer::maxUpstreamFrames(maxFrames));
    m_mixer.prepare(format, m_outputFormat, maxFrames);
    m_connected = format;
    unlockConfig();
}

void AudioGraph::replaceOutput(std::unique_ptr<AudioOutput> output) {
    stop();
    m_output = std::move(output);
    m_outputFormat = m_output ? m_output->format() : AudioFormat{};
    const AudioFormat upstream = m_connected;
    // Cleared so connect() does not return early for the unchanged upstream format, since the new
    // output's format may differ.
    m_connected = {};
    if (upstream.isValid())
        connect(upstream);
}

bool AudioGraph::start(std::string* error) {
    if (!m_output) {
        if (error)
            *error = "The graph has no output device.";
        return false;
    }
    if (m_output->isRunning())
        return true;
    return m_output->start([this](float* out, int frames) { render(out, frames); }, error);
}

void AudioGraph::stop() {
    if (m_output && m_output->isRunning())
        m_output->stop();
}

bool AudioGraph::isRunning() const {
    return m_output && m_output->isRunning();
}

void AudioGraph::render(float* out, int frames) {
    const std::size_t samples = static_cast<std::size_t>(frames) *
                                static_cast<std::size_t>(std::max(1, m_outputFormat.channels));
    // Takes the flag without waiting; while connect() holds it, this block is silence.
    if (m_configBusy.test_and_set(std::memory_order_acquire)) {
        std::memset(out, 0, sizeof(float) * samples);
        return;
    }
    if (m_connected.isValid())
        m_mixer.render(out, frames);
    else
        std::memset(out, 0, sizeof(float) * samples);
    m_configBusy.clear(std::memory_order_release);
}

} // namespace tonewell
