/*
 * Defines the Qt logging category lcImport, named tonewell.import.
 */
#include "import/ImportLog.h"

Q_LOGGING_CATEGORY(lcImport, "tonewell.import")
