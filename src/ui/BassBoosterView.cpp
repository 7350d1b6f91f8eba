/*
 * Sets up the bass panel's behaviour through the shared booster base and sends its reports to the
 * delegate.
 */
#include "ui/BassBoosterView.h"

#include "store/DefaultManager.h"

namespace tonewell {

// The settings run in field order: default level 7, off level 0, and the level stored at every
// slider move.
BassBoosterView::BassBoosterView(DefaultManager& defaults, BassBoosterViewDelegate& delegate,
                                 QObject* parent)
    : BoosterView(defaults,
                  {DefaultManager::bassboosterActivityKey, DefaultManager::bassboosterValueKey,
                   &DefaultManager::bassBoostValue, scaleMin, scaleMax, 7.0f, 0.0f, true},
                  parent)
    , m_delegate(delegate) {
}

} // namespace tonewell
