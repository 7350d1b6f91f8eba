#pragma once

#include <QObject>
#include <QString>

namespace tonewell {

class DefaultManager;

class VolumeBoosterViewDelegate {
public:
    virtual ~VolumeBoosterViewDelegate() = default;
    /// The boost level in percent of the normal volume (100.0 while off) and whether it is on.
    virtual void volumeBoostDidChange(float level, bool active) = 0;
};

/// The volume booster panel without its pixels: a switch and a level slider from 100 % to
/// 300 %, shown as the boost above normal ("0%" … "200%") with one of four icons. Main thread
/// only; the defaults and the delegate must outlive it.
class VolumeBoosterView : public QObject {
    Q_OBJECT
public:
    static constexpr float scaleMin = 100.0f;
    static constexpr float scaleMax = 300.0f;

    VolumeBoosterView(DefaultManager& defaults, VolumeBoosterViewDelegate& delegate,
                      QObject* parent = nullptr);

    /// The panel was laid out: reports its state once.
    void layout();
    /// The switch.
    void toggleSwitch();
    /// The slider moved to `level` (clamped to the scale). Ignored while off, when the slider
    /// is disabled.
    bool sliderChanged(float level);
    /// The slider was let go: the level is stored.
    void sliderReleased();

    bool isVolumeBoosterActive() const { return m_active; }
    bool isSliderEnabled() const { return m_active; }
    float volumeBoosterLastValue() const { return m_level; }
    /// The boost above normal, e.g. "50%".
    QString percentageText() const { return percentageText(m_level); }
    /// 0 at exactly 100 %, then 1, 2 and 3 for the thirds of the range above it.
    int iconLevel() const { return iconLevel(m_level); }

    static QString percentageText(float level);
    static int iconLevel(float level);

Q_SIGNALS:
    void changed();
    void selectionFeedbackRequested();

private:
    void report();

    DefaultManager& m_defaults;
    VolumeBoosterViewDelegate& m_delegate;
    bool m_active;
    float m_level;
    bool m_laidOut = false;
};

} // namespace tonewell
