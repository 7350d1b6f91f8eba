/*
 * Runs the built tonewell under a pseudo-terminal from `forkpty`, with the given window size, so
 * the program sees a terminal on standard input and output. The parent keeps the master end.
 * `waitFor` and `waitForExit` poll it in 50 ms steps and append what arrives to `m_output`, `type`
 * writes keystrokes to it, and the destructor kills and reaps a child still running. `m_seen`
 * marks where the last successful match ended.
 */
#include "support/PtyProcess.h"

#include <QElapsedTimer>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tonewell::test {

PtyProcess::PtyProcess(const QString& home, const QStringList& args, int columns, int rows) {
    const QByteArray program = QByteArrayLiteral(TONEWELL_BINARY_DIR "/src/app/tonewell");
    std::vector<QByteArray> words{program};
    for (const QString& arg : args)
        words.push_back(arg.toUtf8());
    // The environment is built before the fork: the child may only make async-signal-safe calls.
    std::vector<QByteArray> variables;
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray variable(*entry);
        // Inherited values of these three variables are dropped and set again below, so each
        // appears once in the child's environment.
        if (!variable.startsWith("TONEWELL_HOME=") &&
            !variable.startsWith("TONEWELL_AUDIO_OUTPUT=") && !variable.startsWith("TERM="))
            variables.push_back(variable);
    }
    variables.push_back("TONEWELL_HOME=" + home.toUtf8());
    variables.push_back("TONEWELL_AUDIO_OUTPUT=null");
    variables.push_back("TERM=xterm-256color");
    std::vector<char*> argv;
    // `argv` and `envp` point into the byte arrays' buffers, so `words` and `variables` must stay
    // alive until `execve`.
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (QByteArray& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    // `forkpty` returns 0 in the child, the child's pid in the parent and -1 on failure, which
    // leaves `started()` false.
    m_pid = forkpty(&m_master, nullptr, nullptr, &size);
    if (m_pid == 0) {
        execve(argv[0], argv.data(), envp.data());
        // Reached only if `execve` fails; `_exit` skips the atexit handlers and stdio buffers
        // copied from the parent.
        _exit(127);
    }
}

PtyProcess::~PtyProcess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        // Reaping after SIGKILL keeps the child from staying a zombie.
        waitpid(m_pid, nullptr, 0);
    }
    if (m_master >= 0)
        ::close(m_master);
}

void PtyProcess::readAvailable(int timeoutMs) {
    pollfd fd{m_master, POLLIN, 0};
    // A timeout or poll error leaves the output unchanged; one read takes at most 4096 bytes, so a
    // larger burst needs further calls.
    if (poll(&fd, 1, timeoutMs) <= 0)
        return;
    char buffer[4096];
    const ssize_t n = ::read(m_master, buffer, sizeof buffer);
    if (n > 0)
        m_output.append(buffer, n);
}

bool PtyProcess::waitFor(const QByteArray& wanted, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const qsizetype at = m_output.indexOf(wanted, m_seen);
        if (at >= 0) {
            // The next search starts after this match, so a later wait for the same text needs a
            // new occurrence.
            m_seen = at + wanted.size();
            return true;
        }
        readAvailable(50);
    }
    return false;
}

void PtyProcess::type(const QByteArray& keys) {
    if (::write(m_master, keys.constData(), size_t(keys.size())) != keys.size())
        return;
}

int PtyProcess::waitForExit(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        int status = 0;
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_pid = -1;
            // A last non-blocking read collects output written before the child exited.
            readAvailable(0);
            // A death by signal is reported as 128 plus the signal number: SIGKILL (9) gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        readAvailable(50);
    }
    return -1;
}

} // namespace tonewell::test
