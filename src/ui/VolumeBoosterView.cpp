/*
 * Adapts the shared booster panel to volume: a 100 … 300 range under the volume booster's keys,
 * with reported levels passed to the delegate.
 */
#include "ui/VolumeBoosterView.h"

#include "store/DefaultManager.h"

#include <cmath>

namespace tonewell {

VolumeBoosterView::VolumeBoosterView(DefaultManager& defaults, VolumeBoosterViewDelegate& delegate,
                                     QObject* parent)
    : BoosterView(defaults,
                  {DefaultManager::volumeboosterActivityKey, DefaultManager::volumeboosterValueKey,
                   &DefaultManager::volumeBoostValue, scaleMin, scaleMax, 100.0f, 100.0f, false},
                  parent)
    , m_delegate(delegate) {
}

QString VolumeBoosterView::percentageText(float level) {
    // Truncated toward zero: 150.7 reads "50%".
    return QString::number(static_cast<long long>(std::trunc(level - 100.0f))) + u'%';
}

int VolumeBoosterView::iconLevel(float level) {
    if (level <= 100.0f)
        return 0;
    // The thresholds split 100 … 300 into thirds, so 200 gives 2.
    if (level < 166.66666f)
        return 1;
    if (level < 233.33333f)
        return 2;
    return 3;
}

} // namespace tonewell
