#pragma once

#include <QObject>
#include <QWindow>

class QQuickWindow;

namespace tonewell {

class Application;

/// Ties the app's lifecycle to its window, as a desktop user expects: minimising the window is
/// going to the background, and closing it, or a SIGTERM, SIGINT or SIGHUP (logging out, a
/// terminal's Ctrl+C), ends the app as termination does, with the store and settings written.
class WindowLifecycle : public QObject {
    Q_OBJECT
public:
    WindowLifecycle(Application& app, QQuickWindow& window, QObject* parent = nullptr);

    /// From now on those signals quit the event loop instead of killing the process. Once per
    /// process, on the main thread, before the event loop runs.
    static void quitOnTerminatingSignals();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void visibilityChanged(QWindow::Visibility visibility);

    Application& m_app;
    bool m_inBackground = false;
};

} // namespace tonewell
