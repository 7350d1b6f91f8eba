#pragma once

#include <QEventLoop>
#include <QTimer>
#include <chrono>

namespace tonewell::test {

/// Runs the event loop until a timer started now with `delay` has fired; false if it has not
/// within `timeoutMs` more. One thread's timers fire in the order they fall due, so every timer of
/// this thread due before it has fired too, however late a loaded machine runs them: a check that
/// something did not happen by then cannot pass merely because the machine was slow.
inline bool waitPastTimers(std::chrono::milliseconds delay, int timeoutMs = 10000) {
    QEventLoop loop;
    QTimer marker;
    marker.setSingleShot(true);
    marker.setTimerType(Qt::PreciseTimer);
    bool fired = false;
    QObject::connect(&marker, &QTimer::timeout, &loop, [&] {
        fired = true;
        loop.quit();
    });
    QTimer::singleShot(std::chrono::milliseconds(timeoutMs) + delay, &loop, &QEventLoop::quit);
    marker.start(delay);
    loop.exec();
    return fired;
}

} // namespace tonewell::test
