#pragma once

#include "ui/BoosterView.h"

namespace tonewell {

class BassBoosterViewDelegate {
public:
    virtual ~BassBoosterViewDelegate() = default;
    /// The level the bass bands should take (0.0 while off) and whether the booster is on.
    virtual void bassBoostDidChange(float level, bool active) = 0;
};

/// The bass booster panel without its pixels: a power button and a level slider from 0 to 14,
/// stored at every change. Switching off sends 0 dB but keeps the stored level. The delegate
/// must outlive it.
class BassBoosterView : public BoosterView {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by PlayerEffectsController")
public:
    static constexpr float scaleMin = 0.0f;
    static constexpr float scaleMax = 14.0f;

    BassBoosterView(DefaultManager& defaults, BassBoosterViewDelegate& delegate,
                    QObject* parent = nullptr);

    /// The power button.
    Q_INVOKABLE void togglePower() { toggle(); }
    bool isBassBoosterActive() const { return isActive(); }
    float bassBoosterLastValue() const { return lastValue(); }

protected:
    void report(float level, bool active) override { m_delegate.bassBoostDidChange(level, active); }

private:
    BassBoosterViewDelegate& m_delegate;
};

} // namespace tonewell
