#include "platform/defaults/DefaultsLog.h"

namespace tonewell {

Q_LOGGING_CATEGORY(lcDefaults, "tonewell.defaults")

} // namespace tonewell
