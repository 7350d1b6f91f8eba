#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace tonewell::test {

/// The built tonewell on a pseudo-terminal of its own, as a person at a terminal runs it:
/// standard input and output are the terminal, all state under `home`, the null audio output.
class PtyProcess {
public:
    PtyProcess(const QString& home, const QStringList& args, int columns = 100, int rows = 30);
    ~PtyProcess();
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    bool started() const { return m_pid > 0; }
    /// Reads what the terminal shows until `wanted` is in what was read since the last call
    /// that found its text; false after `timeoutMs`.
    bool waitFor(const QByteArray& wanted, int timeoutMs);
    /// Everything read so far.
    const QByteArray& output() const { return m_output; }
    void type(const QByteArray& keys);
    /// The exit status once the process has ended within `timeoutMs`, else -1 (and it is killed).
    int waitForExit(int timeoutMs);

private:
    void readAvailable(int timeoutMs);

    pid_t m_pid = -1;
    int m_master = -1;
    QByteArray m_output;
    qsizetype m_seen = 0;
};

} // namespace tonewell::test
