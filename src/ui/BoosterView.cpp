#include "ui/BoosterView.h"

#include "store/DefaultManager.h"

#include <algorithm>
#include <cmath>

namespace tonewell {

BoosterView::BoosterView(DefaultManager& defaults, Settings settings, float storedLevel,
                         QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_settings(std::move(settings))
    , m_active(defaults.flag(m_settings.activityKey))
    ,
    // The slider shows a stored level inside its scale, and the default for no number.
    m_level(std::isfinite(storedLevel)
                ? std::clamp(storedLevel, m_settings.scaleMin, m_settings.scaleMax)
                : m_settings.defaultLevel) {
}

void BoosterView::layout() {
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

bool BoosterView::sliderChanged(float level) {
    if (!m_active || !std::isfinite(level))
        return false;
    m_level = std::clamp(level, m_settings.scaleMin, m_settings.scaleMax);
    if (m_settings.storesEveryChange)
        m_defaults.set(m_settings.valueKey, double(m_level));
    reportState();
    if (m_level > m_settings.scaleMin && m_level < m_settings.scaleMax)
        Q_EMIT selectionFeedbackRequested();
    Q_EMIT changed();
    return true;
}

void BoosterView::sliderReleased() {
    if (m_active && !m_settings.storesEveryChange)
        m_defaults.set(m_settings.valueKey, double(m_level));
}

void BoosterView::reportState() {
    report(m_active ? m_level : m_settings.offLevel, m_active);
}

} // namespace tonewell
