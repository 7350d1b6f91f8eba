/*
 * Defines the tonewell.radio logging category, lcRadio, for radio code.
 */
#include "radio/RadioLog.h"

Q_LOGGING_CATEGORY(lcRadio, "tonewell.radio")
