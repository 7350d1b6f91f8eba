#include "ui/BassBoosterView.h"

#include "store/DefaultManager.h"

namespace tonewell {

BassBoosterView::BassBoosterView(DefaultManager& defaults, BassBoosterViewDelegate& delegate,
                                 QObject* parent)
    : BoosterView(defaults,
                  {DefaultManager::bassboosterActivityKey, DefaultManager::bassboosterValueKey,
                   scaleMin, scaleMax, 7.0f, 0.0f, true},
                  defaults.bassBoostValue(), parent)
    , m_delegate(delegate) {
}

} // namespace tonewell
