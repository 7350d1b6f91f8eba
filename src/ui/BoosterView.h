#pragma once

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

namespace tonewell {

class DefaultManager;

/// What the bass and volume booster panels share: a switch stored under one key and a level
/// slider stored under another, enabled only while the switch is on. Each report to the player
/// page carries the level to apply (the off level while switched off) and the switch. A change
/// of either setting by another process is shown and reported as if the panel had just been
/// laid out. Main thread only; the defaults must outlive it.
class BoosterView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by PlayerEffectsController")
    /// The switch; writing it is the tap on the switch or power button.
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY changed)
    /// Where the slider stands; writing it is one move of a drag.
    Q_PROPERTY(float level READ lastValue WRITE setLevel NOTIFY changed)
    Q_PROPERTY(float minimum READ minimum CONSTANT)
    Q_PROPERTY(float maximum READ maximum CONSTANT)
public:
    struct Settings {
        QString activityKey;
        QString valueKey;
        float (DefaultManager::*storedLevel)() const; ///< the typed getter of valueKey
        float scaleMin;
        float scaleMax;
        float defaultLevel;
        float offLevel;         ///< what is reported while switched off
        bool storesEveryChange; ///< otherwise the level is stored when the slider is let go
    };

    /// The panel was laid out: reports its state once.
    Q_INVOKABLE void layout();
    /// The switch or power button.
    Q_INVOKABLE void toggle();
    /// Toggles when `on` differs from the switch.
    void setActive(bool on);
    /// The slider moved to `level` (clamped to the scale). False, changing nothing, while the
    /// switch is off (the slider is disabled) or for a level that is not a number.
    Q_INVOKABLE bool sliderChanged(float level);
    void setLevel(float level) { sliderChanged(level); }
    /// The slider was let go: its level is stored, and written when writes are deferred.
    Q_INVOKABLE void sliderReleased();
    /// Back to a first start's state: switched off, the slider at its default level.
    void resetToDefault();

    /// The slider is enabled exactly while the booster is on.
    bool isActive() const { return m_active; }
    float lastValue() const { return m_level; }
    float minimum() const { return m_settings.scaleMin; }
    float maximum() const { return m_settings.scaleMax; }

Q_SIGNALS:
    void changed();
    void selectionFeedbackRequested();

protected:
    BoosterView(DefaultManager& defaults, Settings settings, QObject* parent);
    virtual void report(float level, bool active) = 0;

private:
    void readSettings();
    void reportState();
    void onChangedElsewhere(const QStringList& keys);

    DefaultManager& m_defaults;
    const Settings m_settings;
    bool m_active = false;
    float m_level = 0.0f;
    bool m_laidOut = false;
};

} // namespace tonewell
