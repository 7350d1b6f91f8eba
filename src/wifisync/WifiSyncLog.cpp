/*
 * Defines the logging category under which the upload server reports.
 */
#include "wifisync/WifiSyncLog.h"

Q_LOGGING_CATEGORY(lcWifiSync, "tonewell.import")
