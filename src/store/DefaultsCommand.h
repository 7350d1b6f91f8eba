#pragma once

#include <QStringList>

class QTextStream;

namespace tonewell {

class DefaultManager;

/// The text of `tonewell defaults --help`.
QString defaultsHelp();

/// `tonewell defaults ...`: `args` are the words after "defaults". Prints values as JSON on `out`
/// and messages on `err`. Returns 0 on success, 1 when `get` finds no value or the settings file
/// could not be written (saying why), 2 on a usage error or a value that is not JSON or cannot
/// be stored.
int runDefaultsCommand(DefaultManager& manager, const QStringList& args, QTextStream& out,
                       QTextStream& err);

} // namespace tonewell
