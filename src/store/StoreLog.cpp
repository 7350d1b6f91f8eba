/*
 * Defines the logging category under which store code writes its messages.
 */
#include "store/StoreLog.h"

namespace tonewell {

Q_LOGGING_CATEGORY(lcStore, "tonewell.store")

} // namespace tonewell
