/*
 * Defines the lcDefaults logging category, which Qt shows under the name tonewell.defaults.
 */
#include "platform/defaults/DefaultsLog.h"

Q_LOGGING_CATEGORY(lcDefaults, "tonewell.defaults")
