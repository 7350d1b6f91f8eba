#include "engine/AudioVisualizer.h"

#include <algorithm>
#include <cmath>
#include <fftw3.h>
#include <mutex>

namespace tonewell {

namespace {

// The bars move at most this often: smooth enough for a level history, and no display
// shows them faster than it refreshes.
constexpr int kBarIntervalMs = 33;
// The spectrum's scale: 25 over half the transform's length.
constexpr float kMagnitudeScale = 25.0f / 512.0f;
// FFTW's planner is not thread-safe; plans are made and destroyed under this.
std::mutex& plannerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::array<AudioVisualizerCircle::Point, AudioVisualizerCircle::vertexCount> makeCircleVertices() {
    // The angle's π is the one the circle was first drawn with; it keeps the rim's last point
    // a hair short of the first.
    constexpr float pi = 3.1415925f;
    std::array<AudioVisualizerCircle::Point, AudioVisualizerCircle::vertexCount> vertices{};
    int n = 0;
    for (int i = 0; i <= 720; ++i) {
        const float angle = float(i) / 2.0f * pi / 180.0f;
        vertices[size_t(n++)] = {std::cos(angle), std::sin(angle)};
        if (i % 2 == 1)
            vertices[size_t(n++)] = {0.0f, 0.0f};
    }
    return vertices;
}

} // namespace

// ---------------------------------------------------------------------------------------------

AudioVisualizerCircle::AudioVisualizerCircle() = default;

const std::array<AudioVisualizerCircle::Point, AudioVisualizerCircle::vertexCount>&
AudioVisualizerCircle::circleVertices() {
    static const auto vertices = makeCircleVertices();
    return vertices;
}

void AudioVisualizerCircle::publish() {
    const unsigned previous =
        m_shared.exchange(unsigned(m_writeSlot) | kFresh, std::memory_order_acq_rel);
    m_writeSlot = int(previous & 3u);
}

const AudioVisualizerCircle::Magnitudes& AudioVisualizerCircle::latestFrequencyVertices() {
    if (m_shared.load(std::memory_order_relaxed) & kFresh) {
        const unsigned previous =
            m_shared.exchange(unsigned(m_readSlot), std::memory_order_acq_rel);
        m_readSlot = int(previous & 3u);
    }
    return m_slots[size_t(m_readSlot)];
}

// ---------------------------------------------------------------------------------------------

/// The real-input transform and its buffers, made once.
struct AudioVisualizer::Fft {
    Fft() {
        input = fftwf_alloc_real(fftLength);
        output = fftwf_alloc_complex(fftLength / 2 + 1);
        std::lock_guard lock(plannerMutex());
        plan = fftwf_plan_dft_r2c_1d(fftLength, input, output, FFTW_ESTIMATE);
    }
    ~Fft() {
        {
            std::lock_guard lock(plannerMutex());
            fftwf_destroy_plan(plan);
        }
        fftwf_free(output);
        fftwf_free(input);
    }
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;

    float* input = nullptr;
    fftwf_complex* output = nullptr;
    fftwf_plan plan = nullptr;
};

AudioVisualizer::AudioVisualizer(EngineListeners& listeners, std::function<float()> meterLevel,
                                 QObject* parent)
    : QObject(parent)
    , m_listeners(listeners)
    , m_meterLevel(std::move(meterLevel))
    , m_fft(std::make_unique<Fft>())
    , m_soundSamples(numberOfBars, 0.0f) {
    m_timer.setInterval(kBarIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &AudioVisualizer::sampleBars);
}

AudioVisualizer::~AudioVisualizer() {
    // Waits for a block in progress, so nothing reaches this object once it is gone.
    if (m_registered)
        m_listeners.setAudioManagerBufferDelegate(nullptr);
}

VisualizerStyle AudioVisualizer::nextStyle(VisualizerStyle style) {
    const auto* found = std::find(visualizerAllStyles.begin(), visualizerAllStyles.end(), style);
    const auto* next =
        found + 1 == visualizerAllStyles.end() ? visualizerAllStyles.begin() : found + 1;
    return *next;
}

void AudioVisualizer::start(VisualizerStyle style) {
    m_isPlaying.store(true, std::memory_order_relaxed);
    m_currentStyle.store(style, std::memory_order_relaxed);
    resetSamples();
    if (style != VisualizerStyle::style5) {
        m_timer.start();
        return;
    }
    m_timer.stop();
    // The tap thread reads the circle without a lock: swap it while no block can arrive.
    if (m_registered)
        m_listeners.setAudioManagerBufferDelegate(nullptr);
    m_circle = std::make_shared<AudioVisualizerCircle>();
    m_listeners.setAudioManagerBufferDelegate(this);
    m_registered = true;
    Q_EMIT circleChanged();
}

void AudioVisualizer::stop() {
    m_isPlaying.store(false, std::memory_order_relaxed);
    m_timer.stop();
    resetSamples();
}

void AudioVisualizer::resetSamples() {
    m_currentSample = 0;
    if (std::any_of(m_soundSamples.begin(), m_soundSamples.end(), [](float v) { return v != 0; })) {
        m_soundSamples.fill(0.0f);
        Q_EMIT soundSamplesChanged();
    }
}

void AudioVisualizer::sampleBars() {
    // The bars are a rolling history of the output level, on a 60 dB scale.
    const float rms = m_meterLevel ? m_meterLevel() : 0.0f;
    const float db = rms > 0 ? 20.0f * std::log10(rms) : -60.0f;
    m_soundSamples[m_currentSample] = std::clamp((db + 60.0f) / 60.0f, 0.0f, 1.0f);
    m_currentSample = (m_currentSample + 1) % numberOfBars;
    Q_EMIT soundSamplesChanged();
}

float AudioVisualizer::level(float meanSquare) {
    // Silence (and a block of NaNs) is the quietest level; log10(0) would be -inf.
    if (std::isnan(meanSquare) || meanSquare <= 0)
        return 0.3f;
    const float l = (10.0f * std::log10(meanSquare) + 160.0f - 120.0f) / 133.33333f + 0.3f;
    return std::clamp(l, 0.3f, 0.6f);
}

std::array<float, 11> AudioVisualizer::steps(float previous, float level) {
    std::array<float, 11> s{};
    const float p = previous;
    const float l = level;
    const float m = (l + p) / 2;
    s[10] = l;
    s[9] = l;
    s[5] = m;
    s[8] = (m + l) / 2;
    s[7] = (m + s[9]) / 2;
    s[6] = (m + s[7]) / 2;
    s[2] = (m + p) / 2;
    s[1] = (s[2] + p) / 2;
    s[0] = (p + s[1]) / 2;
    s[3] = (s[1] + m) / 2;
    s[4] = (s[3] + m) / 2;
    return s;
}

void AudioVisualizer::audioManagerDidReceiveBuffer(const PcmBuffer& buffer) {
    if (!isPlaying() || !buffer.data || buffer.frames <= 0 || buffer.format.channels <= 0)
        return;
    const int channels = buffer.format.channels;
    const int n = buffer.frames;
    const int copied = std::min(n, fftLength);

    // Channel 0, padded with zeros to the transform's length.
    float* in = m_fft->input;
    for (int i = 0; i < copied; ++i)
        in[i] = buffer.data[size_t(i) * size_t(channels)];
    std::fill(in + copied, in + fftLength, 0.0f);

    float sum = 0.0f;
    for (int i = 0; i < copied; ++i)
        sum += in[i] * in[i];
    for (int i = copied; i < n; ++i) {
        const float v = buffer.data[size_t(i) * size_t(channels)];
        sum += v * v;
    }
    const float l = level(sum / float(n));
    const std::array<float, 11> s = steps(m_prevRMSValue, l);
    m_prevRMSValue = l;

    AudioVisualizerCircle* circle = m_circle.get();
    if (!circle)
        return;
    if (currentStyle() == VisualizerStyle::style5)
        for (float step : s)
            circle->setLoudnessMagnitude(step);

    fftwf_execute(m_fft->plan);
    const fftwf_complex* out = m_fft->output;
    AudioVisualizerCircle::Magnitudes& magnitudes = circle->frequencyVerticesToWrite();
    for (int k = 0; k < AudioVisualizerCircle::magnitudeCount; ++k)
        magnitudes[size_t(k)] =
            std::sqrt(out[k][0] * out[k][0] + out[k][1] * out[k][1]) * kMagnitudeScale;
    circle->publish();
}

} // namespace tonewell
