#pragma once

#include "ui/BoosterView.h"

#include <QString>

namespace tonewell {

class VolumeBoosterViewDelegate {
public:
    virtual ~VolumeBoosterViewDelegate() = default;
    /// The boost level in percent of the normal volume (100.0 while off) and whether it is on.
    virtual void volumeBoostDidChange(float level, bool active) = 0;
};

/// The volume booster panel without its pixels: a switch and a level slider from 100 % to
/// 300 %, stored when the slider is let go, shown as the boost above normal ("0%" … "200%")
/// with one of four icons. The delegate must outlive it.
class VolumeBoosterView : public BoosterView {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by PlayerEffectsController")
    Q_PROPERTY(QString percentageText READ percentageText NOTIFY changed)
    Q_PROPERTY(int iconLevel READ iconLevel NOTIFY changed)
public:
    static constexpr float scaleMin = 100.0f;
    static constexpr float scaleMax = 300.0f;

    VolumeBoosterView(DefaultManager& defaults, VolumeBoosterViewDelegate& delegate,
                      QObject* parent = nullptr);

    /// The switch.
    Q_INVOKABLE void toggleSwitch() { toggle(); }
    bool isVolumeBoosterActive() const { return isActive(); }
    float volumeBoosterLastValue() const { return lastValue(); }
    /// The boost above normal, e.g. "50%".
    QString percentageText() const { return percentageText(lastValue()); }
    /// 0 at exactly 100 %, then 1, 2 and 3 for the thirds of the range above it.
    int iconLevel() const { return iconLevel(lastValue()); }

    static QString percentageText(float level);
    static int iconLevel(float level);

protected:
    void report(float level, bool active) override {
        m_delegate.volumeBoostDidChange(level, active);
    }

private:
    VolumeBoosterViewDelegate& m_delegate;
};

} // namespace tonewell
