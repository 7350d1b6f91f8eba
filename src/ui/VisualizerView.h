#pragma once

#include "engine/AudioVisualizer.h"

#include <QList>
#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>
#include <memory>

namespace tonewell {

class PlayerEffectsController;

/// The player page's visualizer panel: the visualizer, its on/off switch and the next-style
/// button. It runs while the panel is shown and switched on, and stops when another effect
/// panel opens. Main thread only; the visualizer and the controller must outlive it.
class VisualizerView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the application")
    /// The on/off switch.
    Q_PROPERTY(bool active READ isVisualizerActive WRITE setVisualizerActive NOTIFY activeChanged)
    /// Whether the panel is on screen (show/hide); cleared when another panel opens.
    Q_PROPERTY(bool shown READ isShown NOTIFY shownChanged)
    /// The style as its number, 0 … 4 (4 is the circle).
    Q_PROPERTY(int style READ style NOTIFY styleChanged)
    Q_PROPERTY(bool circleStyle READ isCircleStyle NOTIFY styleChanged)
    /// The visualizer is drawing: shown, switched on.
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    /// The bar styles' heights, 0 … 1, one per bar: the recent output level, newest last.
    Q_PROPERTY(QList<qreal> bars READ bars NOTIFY barsChanged)
    Q_PROPERTY(int barCount READ barCount CONSTANT)
    Q_PROPERTY(qreal barCornerRadius READ barCornerRadius CONSTANT)
public:
    VisualizerView(AudioVisualizer& visualizer, PlayerEffectsController* effects,
                   QObject* parent = nullptr);

    AudioVisualizer& visualizer() { return m_visualizer; }
    /// The circle the visualizer feeds; null until the circle style first runs.
    std::shared_ptr<AudioVisualizerCircle> circle() const { return m_visualizer.circle(); }

    /// The panel came on screen: starts the current style when switched on.
    Q_INVOKABLE void show();
    /// The panel went away: stops.
    Q_INVOKABLE void hide();
    /// The next-style button: the following style of the cycle, started when running.
    Q_INVOKABLE void nextStyle();

    bool isVisualizerActive() const { return m_active; }
    void setVisualizerActive(bool active);
    bool isShown() const { return m_shown; }
    int style() const { return int(m_style); }
    bool isCircleStyle() const { return m_style == VisualizerStyle::style5; }
    bool isRunning() const { return m_shown && m_active; }
    QList<qreal> bars() const;
    int barCount() const { return AudioVisualizer::numberOfBars; }
    qreal barCornerRadius() const { return AudioVisualizer::barCornerRadius; }

Q_SIGNALS:
    void activeChanged();
    void shownChanged();
    void styleChanged();
    void runningChanged();
    void barsChanged();
    /// A new circle is being fed (the circle style started again).
    void circleChanged();

private:
    void apply(bool wasRunning);

    AudioVisualizer& m_visualizer;
    bool m_active = true;
    bool m_shown = false;
    VisualizerStyle m_style = VisualizerStyle::style5;
};

} // namespace tonewell
