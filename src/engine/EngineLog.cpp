/*
 * Defines the engine's Qt logging category, filtered under tonewell.engine.
 */
#include "engine/EngineLog.h"

Q_LOGGING_CATEGORY(lcEngine, "tonewell.engine")
