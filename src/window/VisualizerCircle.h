#pragma once

#include "engine/AudioVisualizer.h"
#include "ui/VisualizerView.h"

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqml.h>
#include <memory>

namespace tonewell {

struct VisualizerViewForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::VisualizerView)
    QML_NAMED_ELEMENT(Visualizer)
    QML_UNCREATABLE("The application owns the visualizer.")
};

/// The circle style: a disc whose radius follows the loudness, with the spectrum's drawn slice
/// as an outline around it, drawn by the scene graph from the circle the visualizer feeds. While
/// running it takes the latest values every frame; its vertices are allocated once and
/// rewritten in place.
class VisualizerCircle : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tonewell::VisualizerView* source READ source WRITE setSource NOTIFY sourceChanged)
    /// Redraw every frame; off, the last frame stays.
    Q_PROPERTY(bool running READ isRunning WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(QColor discColor MEMBER m_discColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor centreColor MEMBER m_centreColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor outlineColor MEMBER m_outlineColor NOTIFY colorsChanged)
public:
    explicit VisualizerCircle(QQuickItem* parent = nullptr);
    ~VisualizerCircle() override;

    VisualizerView* source() const { return m_source; }
    void setSource(VisualizerView* source);
    bool isRunning() const { return m_running; }
    void setRunning(bool running);

    /// The disc's radius in an item of `width` × `height` at `loudness` (0.3 … 0.6).
    static float discRadius(float width, float height, float loudness);

Q_SIGNALS:
    void sourceChanged();
    void runningChanged();
    void colorsChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void takeCircle();
    void watchWindow(QQuickWindow* window);

    QPointer<VisualizerView> m_source;
    std::shared_ptr<AudioVisualizerCircle> m_circle;
    bool m_running = false;
    // Redraws while running: the tap delivers about 43 blocks a second, so 60 frames a second
    // show every one, also on a display without vertical sync that would draw without pause.
    QTimer m_frameTimer;
    QColor m_discColor{0x2E, 0xC4, 0xB6};
    QColor m_centreColor{0xB8, 0xF2, 0xEC};
    QColor m_outlineColor{255, 255, 255, 200};
};

} // namespace tonewell
