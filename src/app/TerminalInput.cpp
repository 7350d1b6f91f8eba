/*
 * Reads standard input in one of two modes, chosen at construction. On a terminal, start saves the
 * current settings, switches to non-canonical, no-echo mode and watches stdin with a socket
 * notifier on the event loop; readKeys then turns the bytes into Key signals. Otherwise a detached
 * thread reads whole lines and posts each one to the main thread as a line signal, then posts
 * ended at end of input. The destructor and the interrupt handler both restore the saved settings,
 * so those settings are kept at file level, where the handler can reach them.
 */
#include "app/TerminalInput.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <csignal>
#include <iostream>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace tonewell {

namespace {
// Shared with the signal handler, which has no access to the object.
termios g_savedTerminal;
bool g_terminalSaved = false;

TerminalInput::Key keyFor(char c) {
    switch (c) {
    case ' ':
        return TerminalInput::Key::Space;
    case 'n':
        return TerminalInput::Key::Next;
    case 'p':
        return TerminalInput::Key::Previous;
    case 's':
        return TerminalInput::Key::Shuffle;
    case 'r':
        return TerminalInput::Key::Repeat;
    case 'q':
    case 'Q':
        return TerminalInput::Key::Quit;
    default:
        return TerminalInput::Key::Other;
    }
}

void restoreTerminal() {
    if (g_terminalSaved)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
}

// Restores the terminal, then re-raises the signal with its default action, so the process still
// ends by that signal.
extern "C" void onInterrupt(int signal) {
    restoreTerminal();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
} // namespace

struct TerminalInput::Raw {
    QSocketNotifier notifier{STDIN_FILENO, QSocketNotifier::Read};
};

TerminalInput::TerminalInput(bool terminal, QObject* parent)
    : QObject(parent)
    , m_terminal(terminal) {
}

TerminalInput::~TerminalInput() {
    if (m_raw) {
        restoreTerminal();
        g_terminalSaved = false;
    }
}

void TerminalInput::start() {
    if (m_terminal) {
        if (tcgetattr(STDIN_FILENO, &g_savedTerminal) == 0) {
            g_terminalSaved = true;
            termios raw = g_savedTerminal;
            // VMIN 1 with VTIME 0 makes each read return as soon as a single byte is available.
            raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            tcsetattr(STDIN_FILENO, TCSANOW, &raw);
            std::signal(SIGINT, onInterrupt);
            std::signal(SIGTERM, onInterrupt);
        }
        // The notifier is created even when tcgetattr fails, so keys are still read, just without
        // raw mode.
        m_raw = std::make_unique<Raw>();
        connect(&m_raw->notifier, &QSocketNotifier::activated, this, &TerminalInput::readKeys);
        return;
    }
    // The blocking reader may outlive this object (it cannot be interrupted), so it posts
    // through the application and checks that the receiver still exists.
    QPointer<TerminalInput> self(this);
    std::thread([self] {
        std::string text;
        while (std::getline(std::cin, text)) {
            const QString lineText = QString::fromStdString(text);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, lineText] {
                    if (self)
                        Q_EMIT self->line(lineText);
                },
                Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self)
                    Q_EMIT self->ended();
            },
            Qt::QueuedConnection);
    }).detach();
}

void TerminalInput::readKeys() {
    char buffer[64];
    // A return of zero or an error means end of input. The notifier is disabled so it stops
    // firing, and ended is emitted once.
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        m_raw->notifier.setEnabled(false);
        Q_EMIT ended();
        return;
    }
    m_pending.append(buffer, static_cast<qsizetype>(n));
    while (!m_pending.isEmpty()) {
        // Arrow keys arrive as ESC, '[', letter: C maps to Right, D to Left, and any other letter
        // to Other. An incomplete sequence stays in m_pending until the next read completes it.
        if (m_pending.startsWith("\x1b[")) {
            if (m_pending.size() < 3)
                return;
            const char code = m_pending[2];
            m_pending.remove(0, 3);
            Q_EMIT key(code == 'D' ? Key::Left : code == 'C' ? Key::Right : Key::Other);
            continue;
        }
        // A lone ESC may be the start of a sequence split across reads, so it waits. An ESC
        // followed by anything but '[' is consumed on its own and maps to Other.
        if (m_pending.front() == '\x1b' && m_pending.size() == 1)
            return;
        const char c = m_pending.front();
        m_pending.remove(0, 1);
        Q_EMIT key(keyFor(c));
    }
}

} // namespace tonewell
