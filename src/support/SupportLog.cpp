/*
 * Defines the tonewell.support logging category for the support client's debug messages.
 */
#include "support/SupportLog.h"

Q_LOGGING_CATEGORY(lcSupport, "tonewell.support")
