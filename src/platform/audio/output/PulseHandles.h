#pragma once

#include <memory>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_proplist;
struct pa_operation;

namespace tonewell::pulse {

// Owners of libpulse objects. A context, stream or operation is released either with the main-loop
// lock held or after the main loop has stopped; its callbacks are cleared first, so nothing reaches
// an owner that is going away.

struct MainloopDeleter {
    /// Stops the loop's thread (not from that thread) and frees it.
    void operator()(pa_threaded_mainloop* loop) const noexcept;
};
struct ContextDeleter {
    void operator()(pa_context* context) const noexcept;
};
struct StreamDeleter {
    void operator()(pa_stream* stream) const noexcept;
};
struct ProplistDeleter {
    void operator()(pa_proplist* list) const noexcept;
};
struct OperationDeleter {
    void operator()(pa_operation* operation) const noexcept;
};

using Mainloop = std::unique_ptr<pa_threaded_mainloop, MainloopDeleter>;
using Context = std::unique_ptr<pa_context, ContextDeleter>;
using Stream = std::unique_ptr<pa_stream, StreamDeleter>;
using Proplist = std::unique_ptr<pa_proplist, ProplistDeleter>;
using Operation = std::unique_ptr<pa_operation, OperationDeleter>;

/// Holds the main-loop lock for a scope. Never taken on the loop's own thread.
class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* loop);
    ~MainloopLock();
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

} // namespace tonewell::pulse
