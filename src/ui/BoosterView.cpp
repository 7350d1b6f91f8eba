/*
 * Holds the booster switch and level, mirrors them to the defaults, and reports them through the
 * derived class's `report`. Nothing is reported until `layout` runs. After that, every toggle,
 * slider move, reset or outside change sends the level to apply with the switch. The level keeps
 * its value while switched off; only the reported value drops to the off level.
 */
#include "ui/BoosterView.h"

#include "platform/defaults/UserDefaults.h"
#include "store/DefaultManager.h"

#include <algorithm>
#include <cmath>

namespace tonewell {

BoosterView::BoosterView(DefaultManager& defaults, Settings settings, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_settings(std::move(settings)) {
    // Only reads the settings here. `report` is pure virtual and the derived part is not built
    // yet, so the first report waits for `layout`.
    readSettings();
    connect(&defaults.defaults(), &UserDefaults::changedElsewhere, this,
            &BoosterView::onChangedElsewhere);
}

void BoosterView::readSettings() {
    m_active = m_defaults.flag(m_settings.activityKey);
    // The slider shows a stored level inside its scale, and the default for no number.
    const float stored = (m_defaults.*m_settings.storedLevel)();
    // With a 0…14 scale, a stored 20 shows as 14, and a NaN shows as the default level (7 for
    // bass).
    m_level = std::isfinite(stored) ? std::clamp(stored, m_settings.scaleMin, m_settings.scaleMax)
                                    : m_settings.defaultLevel;
}

void BoosterView::onChangedElsewhere(const QStringList& keys) {
    // Changes to other keys leave this panel alone.
    if (!keys.contains(m_settings.activityKey) && !keys.contains(m_settings.valueKey))
        return;
    readSettings();
    // Before layout only the shown state changes; `layout` sends the first report later.
    if (m_laidOut)
        reportState();
    Q_EMIT changed();
}

void BoosterView::layout() {
    // Later calls do nothing, so the state is reported once however often the panel is laid out.
    if (m_laidOut)
        return;
    m_laidOut = true;
    reportState();
}

void BoosterView::toggle() {
    m_active = !m_active;
    m_defaults.set(m_settings.activityKey, m_active);
    reportState();
    Q_EMIT changed();
}

void BoosterView::setActive(bool on) {
    if (on != m_active)
        toggle();
}

bool BoosterView::sliderChanged(float level) {
    if (!m_active || !std::isfinite(level))
        return false;
    m_level = std::clamp(level, m_settings.scaleMin, m_settings.scaleMax);
    if (m_settings.storesEveryChange)
        m_defaults.set(m_settings.valueKey, double(m_level));
    reportState();
    // No feedback at either end: a drag clamped to 14 or resting at 0 stays silent.
    if (m_level > m_settings.scaleMin && m_level < m_settings.scaleMax)
        Q_EMIT selectionFeedbackRequested();
    Q_EMIT changed();
    return true;
}

void BoosterView::sliderReleased() {
    if (m_active && !m_settings.storesEveryChange)
        m_defaults.set(m_settings.valueKey, double(m_level));
    // The drag's changes were held back to be written together.
    m_defaults.defaults().synchronizeDeferred();
}

void BoosterView::resetToDefault() {
    m_active = false;
    m_level = m_settings.defaultLevel;
    m_defaults.set(m_settings.activityKey, false);
    m_defaults.set(m_settings.valueKey, double(m_level));
    reportState();
    Q_EMIT changed();
}

void BoosterView::reportState() {
    // Switched off, a kept level of 9 is reported as the off level, with `active` false.
    report(m_active ? m_level : m_settings.offLevel, m_active);
}

} // namespace tonewell
