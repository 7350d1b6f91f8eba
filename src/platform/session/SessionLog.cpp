/*
 * Defines the lcSession Qt logging category, named tonewell.session.
 */
#include "platform/session/SessionLog.h"

Q_LOGGING_CATEGORY(lcSession, "tonewell.session")
