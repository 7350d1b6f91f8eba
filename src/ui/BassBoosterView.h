#pragma once

#include <QObject>

namespace tonewell {

class DefaultManager;

class BassBoosterViewDelegate {
public:
    virtual ~BassBoosterViewDelegate() = default;
    /// The level the bass bands should take (0.0 while off) and whether the booster is on.
    virtual void bassBoostDidChange(float level, bool active) = 0;
};

/// The bass booster panel without its pixels: a power button and a level slider from 0 to 14.
/// Switching off sends 0 dB but keeps the stored level. Main thread only; the defaults and the
/// delegate must outlive it.
class BassBoosterView : public QObject {
    Q_OBJECT
public:
    static constexpr float scaleMin = 0.0f;
    static constexpr float scaleMax = 14.0f;

    BassBoosterView(DefaultManager& defaults, BassBoosterViewDelegate& delegate,
                    QObject* parent = nullptr);

    /// The panel was laid out: reports its state once.
    void layout();
    /// The power button.
    void togglePower();
    /// The slider moved to `level` (clamped to the scale); stored at once. Ignored while off,
    /// when the slider is disabled.
    bool sliderChanged(float level);

    bool isBassBoosterActive() const { return m_active; }
    bool isSliderEnabled() const { return m_active; }
    float bassBoosterLastValue() const { return m_level; }

Q_SIGNALS:
    void changed();
    void selectionFeedbackRequested();

private:
    void report();

    DefaultManager& m_defaults;
    BassBoosterViewDelegate& m_delegate;
    bool m_active;
    float m_level;
    bool m_laidOut = false;
};

} // namespace tonewell
