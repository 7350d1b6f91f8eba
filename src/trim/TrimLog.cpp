/*
 * Defines the lcTrim logging category, "tonewell.trim", that the trim export and preview write to.
 */
#include "trim/TrimLog.h"

Q_LOGGING_CATEGORY(lcTrim, "tonewell.trim")
