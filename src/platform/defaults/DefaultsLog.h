/*
 * Declares the lcDefaults logging category so other files can log through it with qCDebug and its
 * kin.
 */
#pragma once

#include <QLoggingCategory>

namespace tonewell {

Q_DECLARE_LOGGING_CATEGORY(lcDefaults)

} // namespace tonewell
