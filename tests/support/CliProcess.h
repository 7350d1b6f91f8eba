#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tonewell::test {

/// What one run of the tonewell executable gave.
struct CliRun {
    int status = -1;
    QString out;
    QString err;

    /// The command's own message: the last line of standard error.
    QString message() const { return err.trimmed().split(u'\n').last(); }
};

/// Runs the built tonewell with `args` in a process of its own, all state under `home`
/// (TONEWELL_HOME) and the null audio output; `input` is its standard input, then closed.
CliRun runTonewell(const QString& home, const QStringList& args, const QByteArray& input = {},
                   const QString& workingDirectory = {});

} // namespace tonewell::test
