/*
 * Defines the logging category under which playback messages are written.
 */
#include "playback/PlaybackLog.h"

Q_LOGGING_CATEGORY(lcPlayback, "tonewell.playback")
