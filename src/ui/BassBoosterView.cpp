#include "ui/BassBoosterView.h"

#include "store/DefaultManager.h"

#include <algorithm>
#include <cmath>

namespace tonewell {

namespace {

/// Where the slider shows a stored level: inside its scale, and the default for no number.
float sliderValue(float stored, float fallback) {
    return std::isfinite(stored)
               ? std::clamp(stored, BassBoosterView::scaleMin, BassBoosterView::scaleMax)
               : fallback;
}

} // namespace

BassBoosterView::BassBoosterView(DefaultManager& defaults, BassBoosterViewDelegate& delegate,
                                 QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_delegate(delegate)
    , m_active(defaults.flag(DefaultManager::bassboosterActivityKey))
    , m_level(sliderValue(defaults.bassBoostValue(), 7.0f)) {
}

void BassBoosterView::layout() {
    if (m_laidOut)
        return;
    m_laidOut = true;
    report();
}

void BassBoosterView::togglePower() {
    m_active = !m_active;
    m_defaults.set(DefaultManager::bassboosterActivityKey, m_active);
    report();
    Q_EMIT changed();
}

bool BassBoosterView::sliderChanged(float level) {
    if (!m_active || !std::isfinite(level))
        return false;
    m_level = std::clamp(level, scaleMin, scaleMax);
    m_defaults.set(DefaultManager::bassboosterValueKey, double(m_level));
    report();
    if (m_level > scaleMin && m_level < scaleMax)
        Q_EMIT selectionFeedbackRequested();
    Q_EMIT changed();
    return true;
}

void BassBoosterView::report() {
    m_delegate.bassBoostDidChange(m_active ? m_level : 0.0f, m_active);
}

} // namespace tonewell
