#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QProcess;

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

/// Asks a running `tonewell play` for its `status` until the answers so far contain `wanted`,
/// for at most `timeoutMs`; returns every answer read.
QByteArray askStatusUntil(QProcess& play, const QByteArray& wanted, int timeoutMs);

} // namespace tonewell::test
