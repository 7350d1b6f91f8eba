#pragma once

#include <QLoggingCategory>

// The upload server's reports ("[UPLOAD] ...") belong to the import subsystem's log.
Q_DECLARE_LOGGING_CATEGORY(lcWifiSync)
