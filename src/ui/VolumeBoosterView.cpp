#include "ui/VolumeBoosterView.h"

#include "store/DefaultManager.h"

#include <algorithm>
#include <cmath>

namespace tonewell {

namespace {

/// Where the slider shows a stored level: inside its scale, and the default for no number.
float sliderValue(float stored, float fallback) {
    return std::isfinite(stored)
               ? std::clamp(stored, VolumeBoosterView::scaleMin, VolumeBoosterView::scaleMax)
               : fallback;
}

} // namespace

VolumeBoosterView::VolumeBoosterView(DefaultManager& defaults, VolumeBoosterViewDelegate& delegate,
                                     QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_delegate(delegate)
    , m_active(defaults.flag(DefaultManager::volumeboosterActivityKey))
    , m_level(sliderValue(defaults.volumeBoostValue(), 100.0f)) {
}

QString VolumeBoosterView::percentageText(float level) {
    return QString::number(static_cast<long long>(std::trunc(level - 100.0f))) + u'%';
}

int VolumeBoosterView::iconLevel(float level) {
    if (level <= 100.0f)
        return 0;
    if (level < 166.66666f)
        return 1;
    if (level < 233.33333f)
        return 2;
    return 3;
}

void VolumeBoosterView::layout() {
    if (m_laidOut)
        return;
    m_laidOut = true;
    report();
}

void VolumeBoosterView::toggleSwitch() {
    m_active = !m_active;
    m_defaults.set(DefaultManager::volumeboosterActivityKey, m_active);
    report();
    Q_EMIT changed();
}

bool VolumeBoosterView::sliderChanged(float level) {
    if (!m_active || !std::isfinite(level))
        return false;
    m_level = std::clamp(level, scaleMin, scaleMax);
    report();
    if (m_level > scaleMin && m_level < scaleMax)
        Q_EMIT selectionFeedbackRequested();
    Q_EMIT changed();
    return true;
}

void VolumeBoosterView::sliderReleased() {
    if (m_active)
        m_defaults.set(DefaultManager::volumeboosterValueKey, double(m_level));
}

void VolumeBoosterView::report() {
    m_delegate.volumeBoostDidChange(m_active ? m_level : 100.0f, m_active);
}

} // namespace tonewell
