#include "platform/audio/output/PulseHandles.h"

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

namespace tonewell::pulse {

void MainloopDeleter::operator()(pa_threaded_mainloop* loop) const noexcept {
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
}

void ContextDeleter::operator()(pa_context* context) const noexcept {
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
}

void StreamDeleter::operator()(pa_stream* stream) const noexcept {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_event_callback(stream, nullptr, nullptr);
    // A stream whose context died is already detached from it; disconnecting it then would
    // trip libpulse's assertions.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        pa_stream_disconnect(stream);
    }
    pa_stream_unref(stream);
}

void ProplistDeleter::operator()(pa_proplist* list) const noexcept {
    pa_proplist_free(list);
}

void OperationDeleter::operator()(pa_operation* operation) const noexcept {
    // An operation given up on must not call back into a query that is gone.
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        pa_operation_cancel(operation);
    }
    pa_operation_unref(operation);
}

MainloopLock::MainloopLock(pa_threaded_mainloop* loop)
    : m_loop(loop) {
    pa_threaded_mainloop_lock(m_loop);
}

MainloopLock::~MainloopLock() {
    pa_threaded_mainloop_unlock(m_loop);
}

} // namespace tonewell::pulse
