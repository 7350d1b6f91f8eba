#pragma once

#include "engine/EngineListeners.h"

#include <QObject>
#include <QTimer>
#include <QVector>
#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace tonewell {

/// The visualizer's styles: four bar layouts and the circle (style5).
enum class VisualizerStyle { style1, style2, style3, style4, style5 };

/// What the circle draws: the loudness and the spectrum the visualizer last handed it, and the
/// unit-disc vertices it is drawn from. The tap thread writes, one reader (the render thread, or
/// a command) takes the latest; neither waits for the other, so a frame may show the previous
/// block.
class AudioVisualizerCircle {
public:
    struct Point {
        float x;
        float y;
    };
    /// 721 rim points (every half degree) with the centre after each odd one: a triangle strip
    /// that fills the unit disc.
    static constexpr int vertexCount = 1081;
    static constexpr int magnitudeCount = 512;
    /// The drawn slice of the spectrum: bins 76 … 437.
    static constexpr int firstDrawnBin = 76;
    static constexpr int drawnBinCount = 362;
    static constexpr float startLoudness = 0.3f;

    using Magnitudes = std::array<float, magnitudeCount>;

    AudioVisualizerCircle();
    AudioVisualizerCircle(const AudioVisualizerCircle&) = delete;
    AudioVisualizerCircle& operator=(const AudioVisualizerCircle&) = delete;

    static const std::array<Point, vertexCount>& circleVertices();

    /// Writer side (tap thread).
    void setLoudnessMagnitude(float loudness) {
        m_loudness.store(loudness, std::memory_order_relaxed);
    }
    /// Fills the slot being written; publish() hands it to the reader.
    Magnitudes& frequencyVerticesToWrite() { return m_slots[m_writeSlot]; }
    void publish();

    /// Reader side (one reader).
    float loudnessMagnitude() const { return m_loudness.load(std::memory_order_relaxed); }
    /// The latest published magnitudes; valid until the reader's next call.
    const Magnitudes& latestFrequencyVertices();
    /// Whether a block was published since the reader last took one.
    bool hasNewFrequencies() const {
        return (m_shared.load(std::memory_order_relaxed) & kFresh) != 0;
    }

private:
    static constexpr unsigned kFresh = 4;

    std::array<Magnitudes, 3> m_slots{};
    // Triple buffer: the writer's slot, the reader's slot and the one between them, which
    // changes hands with one atomic exchange (its index and whether it is fresh).
    int m_writeSlot = 0;
    int m_readSlot = 1;
    std::atomic<unsigned> m_shared{2};
    std::atomic<float> m_loudness{startLoudness};
};

/// Turns the engine's tapped blocks into a loudness and a spectrum for the circle, and keeps
/// the bar styles' values. Main thread, but for audioManagerDidReceiveBuffer, which the tap
/// thread calls and which neither allocates, locks nor logs.
class AudioVisualizer : public QObject, public AudioManagerBufferDelegate {
    Q_OBJECT
public:
    static constexpr int numberOfBars = 16;
    static constexpr int fftLength = 1024;
    static constexpr float barCornerRadius = 4.0f;
    static constexpr float startPrevRMSValue = 0.3f;
    static constexpr std::array<VisualizerStyle, 5> visualizerAllStyles{
        VisualizerStyle::style1, VisualizerStyle::style2, VisualizerStyle::style3,
        VisualizerStyle::style4, VisualizerStyle::style5};

    /// `meterLevel` gives the engine's current output level (RMS, linear), which the bar styles
    /// follow; without it they stay flat. `listeners` must outlive the visualizer.
    explicit AudioVisualizer(EngineListeners& listeners, std::function<float()> meterLevel = {},
                             QObject* parent = nullptr);
    ~AudioVisualizer() override;

    /// Starts `style`: a bar style runs the bars' timer; the circle style makes a new circle
    /// and registers for the engine's blocks.
    void start(VisualizerStyle style);
    void stop();
    /// The style after `style` in the cycle (style1 follows style5).
    static VisualizerStyle nextStyle(VisualizerStyle style);

    bool isPlaying() const { return m_isPlaying.load(std::memory_order_relaxed); }
    VisualizerStyle currentStyle() const { return m_currentStyle.load(std::memory_order_relaxed); }
    /// The circle of the last start of style5; null before one.
    std::shared_ptr<AudioVisualizerCircle> circle() const { return m_circle; }
    bool isRegistered() const { return m_registered; }
    /// The bars' values, 0 … 1, and the slot the next one goes to.
    const QVector<float>& soundSamples() const { return m_soundSamples; }
    int currentSample() const { return m_currentSample; }
    /// Tap thread's state; read it only while no block is being delivered.
    float prevRMSValue() const { return m_prevRMSValue; }

    /// The level of a block whose samples' mean square is `meanSquare`: 0.3 (silence) … 0.6.
    static float level(float meanSquare);
    /// The 11 steps from the previous level to the new one.
    static std::array<float, 11> steps(float previous, float level);

    void audioManagerDidReceiveBuffer(const PcmBuffer& buffer) override;

Q_SIGNALS:
    /// A new circle was made (style5 started).
    void circleChanged();
    void soundSamplesChanged();

private:
    void resetSamples();
    void sampleBars();

    struct Fft;

    EngineListeners& m_listeners;
    std::function<float()> m_meterLevel;
    std::unique_ptr<Fft> m_fft;
    std::atomic<bool> m_isPlaying{false};
    std::atomic<VisualizerStyle> m_currentStyle{VisualizerStyle::style5};
    std::shared_ptr<AudioVisualizerCircle> m_circle;
    bool m_registered = false;
    float m_prevRMSValue = startPrevRMSValue;
    QVector<float> m_soundSamples;
    int m_currentSample = 0;
    QTimer m_timer;
};

} // namespace tonewell
