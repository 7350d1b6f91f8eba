/*
 * Defines the lcMedia logging category under the name tonewell.media.
 */
#include "platform/media/MediaLog.h"

Q_LOGGING_CATEGORY(lcMedia, "tonewell.media")
