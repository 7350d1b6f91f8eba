/*
 * Turns the panel's shown state and its switch into starting and stopping the shared visualizer,
 * which runs only while both hold. Each change records whether it was running beforehand, so
 * start() or stop() is called only on a real transition. Opening any other effect panel hides it.
 */
#include "ui/VisualizerView.h"

#include "ui/PlayerEffectsController.h"

namespace tonewell {

VisualizerView::VisualizerView(AudioVisualizer& visualizer, PlayerEffectsController* effects,
                               QObject* parent)
    : QObject(parent)
    , m_visualizer(visualizer)
    , m_style(visualizer.currentStyle()) {
    connect(&m_visualizer, &AudioVisualizer::soundSamplesChanged, this,
            &VisualizerView::barsChanged);
    connect(&m_visualizer, &AudioVisualizer::circleChanged, this, &VisualizerView::circleChanged);
    if (effects)
        connect(effects, &PlayerEffectsController::panelOpened, this, [this](EffectPanel panel) {
            if (panel != EffectPanel::visualizer)
                hide();
        });
}

void VisualizerView::show() {
    if (m_shown)
        return;
    const bool wasRunning = isRunning();
    m_shown = true;
    Q_EMIT shownChanged();
    apply(wasRunning);
}

void VisualizerView::hide() {
    if (!m_shown)
        return;
    const bool wasRunning = isRunning();
    m_shown = false;
    Q_EMIT shownChanged();
    apply(wasRunning);
}

void VisualizerView::setVisualizerActive(bool active) {
    if (active == m_active)
        return;
    const bool wasRunning = isRunning();
    m_active = active;
    Q_EMIT activeChanged();
    apply(wasRunning);
}

void VisualizerView::nextStyle() {
    m_style = AudioVisualizer::nextStyle(m_style);
    Q_EMIT styleChanged();
    // A running visualizer restarts at once with the new style; otherwise the style is used on the
    // next start.
    if (isRunning())
        m_visualizer.start(m_style);
}

void VisualizerView::apply(bool wasRunning) {
    if (isRunning() == wasRunning)
        return;
    if (isRunning())
        m_visualizer.start(m_style);
    else
        m_visualizer.stop();
    Q_EMIT runningChanged();
}

QList<qreal> VisualizerView::bars() const {
    // Oldest first, so the history scrolls from right to left.
    const QVector<float>& samples = m_visualizer.soundSamples();
    const int next = m_visualizer.currentSample();
    QList<qreal> bars;
    bars.reserve(samples.size());
    for (qsizetype i = 0; i < samples.size(); ++i)
        bars << samples[(next + i) % samples.size()];
    return bars;
}

} // namespace tonewell
