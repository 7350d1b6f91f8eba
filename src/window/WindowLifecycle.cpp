#include "window/WindowLifecycle.h"

#include "app/Application.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <array>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tonewell {

namespace {

// The handler may only write; the event loop reads the other end and quits.
int g_signalPipe[2] = {-1, -1};

extern "C" void onQuitSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

WindowLifecycle::WindowLifecycle(Application& app, QQuickWindow& window, QObject* parent)
    : QObject(parent)
    , m_app(app) {
    connect(&window, &QWindow::visibilityChanged, this, &WindowLifecycle::visibilityChanged);
    // The window with the focus is the app being active, as the desktop's user attends to it.
    connect(&window, &QWindow::activeChanged, this,
            [this, &window] { m_app.setActive(window.isActive()); });
    // Termination runs as the window closes, before Qt tears the scene down, so what the user
    // did is on disk even if the process is killed during the teardown.
    window.installEventFilter(this);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_app.terminate(); });
}

bool WindowLifecycle::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close)
        m_app.terminate();
    return QObject::eventFilter(watched, event);
}

void WindowLifecycle::visibilityChanged(QWindow::Visibility visibility) {
    const bool background = visibility == QWindow::Minimized || visibility == QWindow::Hidden;
    if (background && !m_inBackground)
        m_app.enterBackground();
    else if (!background && m_inBackground)
        m_app.enterForeground();
    m_inBackground = background;
}

void WindowLifecycle::quitOnTerminatingSignals() {
    if (g_signalPipe[0] >= 0 || ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte;
        while (::read(g_signalPipe[0], &byte, 1) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : std::array{SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

} // namespace tonewell
