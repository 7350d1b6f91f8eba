/*
 * Draws, as a Qt Quick item, a disc whose radius follows loudness, with a spectrum outline around
 * it. updatePaintNode turns the latest loudness and magnitudes into a Frame holding the centre,
 * the disc radius and the outline geometry. It gives that Frame to a vertex-based node on hardware
 * back ends, or to a painter-based render node on the software back end. setSource follows the
 * view's circle through its change signal. setRunning, together with whether the item has a
 * window, decides whether a timer keeps requesting frames.
 */
#include "window/VisualizerCircle.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGFlatColorMaterial>
#include <QSGGeometryNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QSGVertexColorMaterial>
#include <array>
#include <cmath>
#include <numbers>

namespace tonewell {

namespace {

using Circle = AudioVisualizerCircle;
// update writes one point per non-centre vertex of circleVertices into this many slots, so the two
// counts go together.
constexpr int kRimPoints = 721;
// How far past the disc the loudest bins reach, in parts of the item's half size.
constexpr float kOutlineReach = 0.35f;

/// Where everything goes for one frame: the disc's centre and radius, and the outline's points.
struct Frame {
    float cx = 0;
    float cy = 0;
    float radius = 0;
    // Half the shorter side; the outline's reach beyond the disc is scaled by this.
    float half = 0;

    // Example: a 400 × 300 item at loudness 0.5 gives centre (200, 150), half 150 and radius 150 ×
    // 0.5 = 75.
    Frame(float width, float height, float loudness)
        : cx(width / 2)
        , cy(height / 2)
        , radius(VisualizerCircle::discRadius(width, height, loudness))
        , half(std::min(width, height) / 2) {}

    /// Outline point `k` of the drawn slice, from the top clockwise, `magnitude` out from the rim.
    QPointF outline(int k, float magnitude) const {
        // NaN, infinite or negative magnitudes count as silence, so a point never falls inside the
        // disc or turns NaN.
        if (!std::isfinite(magnitude) || magnitude < 0)
            magnitude = 0;
        // magnitude / (magnitude + 0.5) rises toward 1 and never reaches it. With half 150 and
        // magnitude 0.5, the point sits 0.35 × 150 × 0.5 = 26.25 past a radius of 75. No magnitude
        // pushes it 52.5 or more past the rim. With the radius capped at 0.6 × half, the outline
        // stays within 0.95 × half of the centre, inside the item.
        const float reach = radius + half * kOutlineReach * magnitude / (magnitude + 0.5f);
        // k = 0 gives −π/2, the top, because screen y grows downward. Dividing by drawnBinCount −
        // 1 puts the last point at 3π/2, the same spot as the first, so the line strip closes.
        const float angle =
            2.0f * std::numbers::pi_v<float> * float(k) / float(Circle::drawnBinCount - 1) -
            std::numbers::pi_v<float> / 2;
        return {cx + reach * std::cos(angle), cy + reach * std::sin(angle)};
    }
};

// Packs the colour into 8-bit channels for the vertex-colour material.
QSGGeometry::ColoredPoint2D colored(float x, float y, const QColor& c) {
    QSGGeometry::ColoredPoint2D p;
    p.set(x, y, uchar(c.red()), uchar(c.green()), uchar(c.blue()), uchar(c.alpha()));
    return p;
}

/// Hardware renderers: a triangle strip for the disc, with its colour fading from the centre,
/// and a line strip for the outline.
class GeometryCircleNode : public QSGNode {
public:
    // Both geometries are sized once, and every later update rewrites their vertices in place.
    GeometryCircleNode()
        : m_discGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), Circle::vertexCount)
        , m_outlineGeometry(QSGGeometry::defaultAttributes_Point2D(), Circle::drawnBinCount) {
        m_discGeometry.setDrawingMode(QSGGeometry::DrawTriangleStrip);
        m_disc.setGeometry(&m_discGeometry);
        m_disc.setMaterial(&m_discMaterial);
        m_outlineGeometry.setDrawingMode(QSGGeometry::DrawLineStrip);
        m_outlineGeometry.setLineWidth(2);
        m_outline.setGeometry(&m_outlineGeometry);
        m_outline.setMaterial(&m_outlineMaterial);
        appendChildNode(&m_disc);
        appendChildNode(&m_outline);
    }
    // The child nodes are plain members, so they are detached first; otherwise the base destructor
    // would delete children it takes as owned by their parent.
    ~GeometryCircleNode() override { removeAllChildNodes(); }

    void update(const Frame& f, const Circle::Magnitudes& magnitudes, const QColor& disc,
                const QColor& centre, const QColor& outline) {
        const auto& unit = Circle::circleVertices();
        QSGGeometry::ColoredPoint2D* v = m_discGeometry.vertexDataAsColoredPoint2D();
        for (int i = 0; i < Circle::vertexCount; ++i) {
            const auto [x, y] = unit[size_t(i)];
            // The vertex at the origin gets the centre colour, and the material blends it toward
            // the rim colour across the triangle strip, which makes the fade.
            const bool isCentre = x == 0 && y == 0;
            v[i] = colored(f.cx + x * f.radius, f.cy + y * f.radius, isCentre ? centre : disc);
        }
        QSGGeometry::Point2D* o = m_outlineGeometry.vertexDataAsPoint2D();
        for (int k = 0; k < Circle::drawnBinCount; ++k) {
            const QPointF p = f.outline(k, magnitudes[size_t(Circle::firstDrawnBin + k)]);
            o[k].set(float(p.x()), float(p.y()));
        }
        // The material is reset only when the colour actually changes, so a steady colour doesn't
        // dirty the material every frame.
        if (m_outlineMaterial.color() != outline) {
            m_outlineMaterial.setColor(outline);
            m_outline.markDirty(DirtyMaterial);
        }
        // The vertices were rewritten in place, so both geometries are flagged on every update.
        m_disc.markDirty(DirtyGeometry);
        m_outline.markDirty(DirtyGeometry);
    }

private:
    QSGGeometry m_discGeometry;
    QSGVertexColorMaterial m_discMaterial;
    QSGGeometryNode m_disc;
    QSGGeometry m_outlineGeometry;
    QSGFlatColorMaterial m_outlineMaterial;
    QSGGeometryNode m_outline;
};

/// The software renderer draws no custom geometry; it hands render nodes its painter, so the
/// same shapes are painted from polygons kept from frame to frame.
class PaintedCircleNode : public QSGRenderNode {
public:
    explicit PaintedCircleNode(QQuickWindow* window)
        : m_window(window)
        , m_rim(kRimPoints)
        , m_outline(Circle::drawnBinCount) {}

    void update(const Frame& f, const Circle::Magnitudes& magnitudes, QSizeF size,
                const QColor& disc, const QColor& centre, const QColor& outline) {
        // render runs later, on the render side, so the frame, size and colours are copied here
        // for it.
        m_frame = f;
        m_size = size;
        m_disc = disc;
        m_centre = centre;
        m_outlineColor = outline;
        const auto& unit = Circle::circleVertices();
        int n = 0;
        // Skipping the origin leaves just the rim vertices, which form the disc's polygon.
        for (const auto& [x, y] : unit)
            if (x != 0 || y != 0)
                m_rim[n++] = QPointF(f.cx + x * f.radius, f.cy + y * f.radius);
        for (int k = 0; k < Circle::drawnBinCount; ++k)
            m_outline[k] = f.outline(k, magnitudes[size_t(Circle::firstDrawnBin + k)]);
        // Flags the node so the software renderer paints it again with the new polygons.
        markDirty(DirtyMaterial);
    }

    // Without a painter from the renderer, nothing is drawn this frame.
    void render(const RenderState* state) override {
        auto* painter = static_cast<QPainter*>(m_window->rendererInterface()->getResource(
            m_window, QSGRendererInterface::PainterResource));
        if (!painter)
            return;
        // An empty or absent clip region leaves the painter's clip alone.
        if (const QRegion* clip = state->clipRegion(); clip && !clip->isEmpty())
            painter->setClipRegion(*clip, Qt::ReplaceClip);
        painter->setTransform(matrix()->toTransform());
        painter->setOpacity(inheritedOpacity());
        painter->setRenderHint(QPainter::Antialiasing);
        // The radius is kept at 1 or more, so a zero-loudness disc still gets a usable gradient.
        QRadialGradient fill(QPointF(m_frame.cx, m_frame.cy), std::max(m_frame.radius, 1.0f));
        fill.setColorAt(0, m_centre);
        fill.setColorAt(1, m_disc);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawPolygon(m_rim);
        painter->setPen(QPen(m_outlineColor, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawPolyline(m_outline);
    }

    StateFlags changedStates() const override { return {}; }
    // Bounded rendering holds because the outline reaches at most 0.95 × half from the centre,
    // inside the item's rect.
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return QRectF(QPointF(0, 0), m_size); }

private:
    QQuickWindow* m_window;
    QPolygonF m_rim;
    QPolygonF m_outline;
    Frame m_frame{0, 0, 0};
    QSizeF m_size;
    QColor m_disc;
    QColor m_centre;
    QColor m_outlineColor;
};

// A static array of zeros, so the returned reference stays valid with no circle attached.
const Circle::Magnitudes& silentSpectrum() {
    static const Circle::Magnitudes zeros{};
    return zeros;
}

} // namespace

VisualizerCircle::VisualizerCircle(QQuickItem* parent)
    : QQuickItem(parent) {
    setFlag(ItemHasContents);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    // Integer division gives 16 ms, about 62.5 requests a second.
    m_frameTimer.setInterval(1000 / 60);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] { update(); });
}

VisualizerCircle::~VisualizerCircle() = default;

// Loudness is clamped to 0 … 0.6. Example: 400 × 300 at 0.8 clamps to 0.6 and gives 150 × 0.6 =
// 90.
float VisualizerCircle::discRadius(float width, float height, float loudness) {
    return std::min(width, height) / 2 * std::clamp(loudness, 0.0f, 0.6f);
}

void VisualizerCircle::setSource(VisualizerView* source) {
    if (source == m_source)
        return;
    // Drops every connection from the old source to this item, not just circleChanged.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source)
        connect(m_source, &VisualizerView::circleChanged, this, &VisualizerCircle::takeCircle);
    // Takes the circle at once, so a new source draws without waiting for its first change signal.
    takeCircle();
    Q_EMIT sourceChanged();
}

void VisualizerCircle::takeCircle() {
    // The shared pointer keeps the circle alive while frames read it, even after the view replaces
    // it.
    m_circle = m_source ? m_source->circle() : nullptr;
    update();
}

void VisualizerCircle::setRunning(bool running) {
    if (running == m_running)
        return;
    m_running = running;
    // Rechecks the timer against the current window, since running alone doesn't decide it.
    watchWindow(window());
    update();
    Q_EMIT runningChanged();
}

void VisualizerCircle::itemChange(ItemChange change, const ItemChangeData& value) {
    // value.window is null when the item leaves its scene, which stops the timer.
    if (change == ItemSceneChange)
        watchWindow(value.window);
    QQuickItem::itemChange(change, value);
}

void VisualizerCircle::watchWindow(QQuickWindow* window) {
    // Costs nothing while stopped or off screen.
    if (window && m_running)
        m_frameTimer.start();
    else
        m_frameTimer.stop();
}

QSGNode* VisualizerCircle::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    const float w = float(width());
    const float h = float(height());
    // A zero or negative size drops any old node and draws nothing.
    if (w <= 0 || h <= 0) {
        delete old;
        return nullptr;
    }
    // The GUI thread waits while this runs, so the circle cannot change under it; the tap
    // thread never waits, and may be publishing the next block.
    const float loudness = m_circle ? m_circle->loudnessMagnitude() : Circle::startLoudness;
    const Circle::Magnitudes& magnitudes =
        m_circle ? m_circle->latestFrequencyVertices() : silentSpectrum();
    const Frame frame(w, h, loudness);

    // The cast below relies on old having come from this same branch, so the window's graphics API
    // is taken to stay the same between frames.
    if (window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        auto* node = static_cast<PaintedCircleNode*>(old);
        if (!node)
            node = new PaintedCircleNode(window());
        node->update(frame, magnitudes, size(), m_discColor, m_centreColor, m_outlineColor);
        return node;
    }
    auto* node = static_cast<GeometryCircleNode*>(old);
    if (!node)
        node = new GeometryCircleNode;
    node->update(frame, magnitudes, m_discColor, m_centreColor, m_outlineColor);
    return node;
}

} // namespace tonewell
