/*
 * Plays through PulseAudio on a threaded main loop. open() creates the loop and context, starts
 * the loop thread, then under the loop lock connects and learns the rate of the default sink, or
 * else the server's rate. start() makes a stereo float stream at that rate, and libpulse then
 * calls onWrite on the loop thread to fill each request through the render callback. State
 * callbacks turn a dead context or stream into one failure report and wake whoever waits in
 * waitUntil, which bounds every blocking step with a 2 s timer. stop() drops the stream, and
 * close() stops the loop before releasing the rest.
 */
#include "platform/audio/output/PulseOutput.h"

#include <algorithm>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>
#include <string_view>

namespace tonewell {

namespace {

// One frame is 2 × 4 = 8 bytes; onWrite hands the render callback at most 1024 frames (8192 bytes)
// per call, which is what maxBlockFrames() reports.
constexpr int kChannels = 2;
constexpr int kMaxBlockFrames = 1024;
constexpr size_t kFrameBytes = kChannels * sizeof(float);
// No server answering within this time is treated as no server at all.
constexpr pa_usec_t kAnswerTimeout = 2 * PA_USEC_PER_SEC;
// Far enough ahead to ride out a busy desktop, close enough for controls to feel immediate.
constexpr pa_usec_t kTargetLatency = 100 * PA_USEC_PER_MSEC;
constexpr const char* kApplicationName = "Tonewell";

void setError(std::string* error, std::string message) {
    if (error) {
        *error = std::move(message);
    }
}

// Native-endian 32-bit float matches the callback's float buffers, so onWrite renders straight
// into the buffer from pa_stream_begin_write without conversion.
pa_sample_spec sampleSpec(unsigned rate) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = rate;
    spec.channels = kChannels;
    return spec;
}

} // namespace

PulseOutput::PulseOutput() = default;

PulseOutput::~PulseOutput() {
    stop();
    close();
}

bool PulseOutput::open(std::string* error) {
    // Stopping and closing first lets open() be called again: the previous stream, context and
    // loop go before new ones are made.
    stop();
    close();

    m_mainloop.reset(pa_threaded_mainloop_new());
    if (!m_mainloop) {
        setError(error, "Could not create the PulseAudio main loop.");
        return false;
    }
    pa_threaded_mainloop_set_name(m_mainloop.get(), "tonewell-audio");

    pulse::Proplist props(pa_proplist_new());
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, kApplicationName);
    m_context.reset(pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_mainloop.get()),
                                                 kApplicationName, props.get()));
    if (!m_context) {
        setError(error, "Could not create a PulseAudio context.");
        close();
        return false;
    }
    // Set before the loop runs so no state change is missed; its signal is what wakes waitUntil
    // while connecting.
    pa_context_set_state_callback(m_context.get(), &PulseOutput::onContextState, this);

    if (pa_threaded_mainloop_start(m_mainloop.get()) < 0) {
        setError(error, "Could not start the PulseAudio main loop thread.");
        close();
        return false;
    }

    std::string failure;
    {
        // Both steps block in waitUntil, which needs this lock held; it is released before close()
        // stops the loop thread on failure.
        pulse::MainloopLock lock(m_mainloop.get());
        failure = connectContext();
        if (failure.empty()) {
            failure = learnSampleRate();
        }
    }

    if (!failure.empty()) {
        setError(error, "Could not connect to the sound server: " + failure + ".");
        close();
        return false;
    }
    return true;
}

std::string PulseOutput::connectContext() {
    // Autospawning would hide "no server" behind a daemon nobody asked for.
    if (pa_context_connect(m_context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return contextError();
    }
    if (!waitUntil([this] { return pa_context_get_state(m_context.get()) == PA_CONTEXT_READY; })) {
        // The text repeats kAnswerTimeout, so change both together. A context still good here
        // simply timed out; a bad one carries a libpulse error.
        return contextGood() ? "it did not answer within 2 s" : contextError();
    }
    return {};
}

std::string PulseOutput::learnSampleRate() {
    // Query results land here on the loop thread, which then wakes waitUntil().
    struct ServerQuery {
        pa_threaded_mainloop* loop = nullptr;
        std::string defaultSink;
        unsigned rate = 0;
        bool done = false;
    } server;
    server.loop = m_mainloop.get();
    {
        pulse::Operation op(pa_context_get_server_info(
            m_context.get(),
            [](pa_context*, const pa_server_info* info, void* data) {
                auto* q = static_cast<ServerQuery*>(data);
                if (info) {
                    q->defaultSink = info->default_sink_name ? info->default_sink_name : "";
                    q->rate = info->sample_spec.rate;
                }
                // Set even when info is null, so a failed query ends the wait at once instead of
                // at the timeout.
                q->done = true;
                pa_threaded_mainloop_signal(q->loop, 0);
            },
            &server));
        if (!op || !waitUntil([&server] { return server.done; })) {
            return contextGood() ? "it did not describe itself" : contextError();
        }
    }

    struct SinkQuery {
        pa_threaded_mainloop* loop = nullptr;
        unsigned rate = 0;
        bool done = false;
    } sink;
    sink.loop = m_mainloop.get();
    if (!server.defaultSink.empty()) {
        pulse::Operation op(pa_context_get_sink_info_by_name(
            m_context.get(), server.defaultSink.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* q = static_cast<SinkQuery*>(data);
                if (info) {
                    q->rate = info->sample_spec.rate;
                }
                // The callback runs once per sink and once more with eol set; only that last call
                // ends the wait, while rate keeps what the sink entry gave.
                if (eol != 0) {
                    q->done = true;
                    pa_threaded_mainloop_signal(q->loop, 0);
                }
            },
            &sink));
        // A default sink that vanished in between is no reason to fail: the server's default
        // rate is the next best guess.
        if (op) {
            waitUntil([&sink] { return sink.done; });
        }
        if (!contextGood()) {
            return contextError();
        }
    }

    // The sink's rate wins: a 48000 Hz sink on a 44100 Hz server gives 48000; a sink query that
    // produced nothing leaves 0 and falls back to 44100; both 0 is an error.
    m_sampleRate = sink.rate != 0 ? sink.rate : server.rate;
    return m_sampleRate != 0 ? std::string() : "it reported no sample rate";
}

AudioFormat PulseOutput::format() const {
    return AudioFormat{static_cast<double>(m_sampleRate), kChannels};
}

int PulseOutput::maxBlockFrames() const {
    return kMaxBlockFrames;
}

bool PulseOutput::start(RenderCallback render, std::string* error) {
    stop();
    // Before a successful open(), or after close(), there is no context to make a stream on.
    if (!m_mainloop || !m_context) {
        setError(error, "The sound server connection is not open.");
        return false;
    }

    std::string failure;
    {
        pulse::MainloopLock lock(m_mainloop.get());
        // Stored before the stream connects because onWrite can run on the loop thread as soon as
        // the stream is ready, while connectStream waits with the lock released.
        m_render = std::move(render);
        failure = connectStream();
        if (failure.empty()) {
            // Set under the lock so a failure reported right after READY is not overwritten.
            m_running = true;
        } else {
            // A half-made stream is dropped still under the lock, which clears its callbacks
            // before m_render is cleared below.
            m_stream.reset();
        }
    }

    if (!failure.empty()) {
        m_render = nullptr;
        setError(error, "Could not start playback: " + failure + ".");
        return false;
    }
    return true;
}

std::string PulseOutput::connectStream() {
    // The context may have died since open(); that case gets a message of its own here instead of
    // a libpulse error.
    if (pa_context_get_state(m_context.get()) != PA_CONTEXT_READY) {
        return "the connection to the sound server was lost";
    }
    const pa_sample_spec spec = sampleSpec(m_sampleRate);
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    pulse::Proplist props(pa_proplist_new());
    pa_proplist_sets(props.get(), PA_PROP_MEDIA_ROLE, "music");
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, kApplicationName);
    m_stream.reset(
        pa_stream_new_with_proplist(m_context.get(), kApplicationName, &spec, &map, props.get()));
    if (!m_stream) {
        return contextError();
    }
    pa_stream_set_state_callback(m_stream.get(), &PulseOutput::onStreamState, this);
    pa_stream_set_write_callback(m_stream.get(), &PulseOutput::onWrite, this);
    pa_stream_set_event_callback(m_stream.get(), &PulseOutput::onEvent, this);

    pa_buffer_attr attr;
    // (uint32_t)-1 leaves a field to the server; only tlength is chosen. At 48000 Hz, 100 ms is
    // 4800 frames × 8 bytes = 38400 bytes, and PA_STREAM_ADJUST_LATENCY asks the server to fit its
    // buffering to it.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetLatency, &spec));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    if (pa_stream_connect_playback(m_stream.get(), nullptr, &attr, PA_STREAM_ADJUST_LATENCY,
                                   nullptr, nullptr) < 0) {
        return contextError();
    }
    const auto state = [this] { return pa_stream_get_state(m_stream.get()); };
    waitUntil([&state] { return state() == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state()); });
    if (state() != PA_STREAM_READY) {
        return contextGood() ? "the sound server did not accept the stream" : contextError();
    }
    return {};
}

void PulseOutput::stop() {
    if (m_mainloop && m_stream) {
        // Dropping the stream under the lock clears its callbacks, so once the lock is released
        // the loop thread cannot enter onWrite again. Queued audio is discarded, not drained.
        // Clearing m_running under the same lock keeps a failure from being reported after this.
        pulse::MainloopLock lock(m_mainloop.get());
        m_stream.reset();
        m_running = false;
    }
    m_running = false;
    m_render = nullptr;
}

bool PulseOutput::isRunning() const {
    return m_running;
}

void PulseOutput::close() {
    // With the loop thread gone, the context can be released without the lock.
    if (m_mainloop) {
        pa_threaded_mainloop_stop(m_mainloop.get());
    }
    m_stream.reset();
    m_context.reset();
    m_mainloop.reset();
    m_sampleRate = 0;
}

// Called with the loop lock held: pa_threaded_mainloop_wait releases it while sleeping and retakes
// it on each signal. A one-shot timer on the loop wakes the waiter after kAnswerTimeout, so a
// silent server cannot block forever.
bool PulseOutput::waitUntil(const std::function<bool()>& done) {
    struct Timer {
        pa_threaded_mainloop* loop;
        bool fired = false;
    } timer{m_mainloop.get()};
    pa_time_event* event = pa_context_rttime_new(
        m_context.get(), pa_rtclock_now() + kAnswerTimeout,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
            auto* t = static_cast<Timer*>(data);
            t->fired = true;
            pa_threaded_mainloop_signal(t->loop, 0);
        },
        &timer);
    // Any signal, from a query, a state callback or the timer, re-checks all three conditions.
    while (!done() && contextGood() && !timer.fired) {
        pa_threaded_mainloop_wait(m_mainloop.get());
    }
    if (event) {
        pa_threaded_mainloop_get_api(m_mainloop.get())->time_free(event);
    }
    return done();
}

bool PulseOutput::contextGood() const {
    return m_context && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get()));
}

std::string PulseOutput::contextError() const {
    const int code = m_context ? pa_context_errno(m_context.get()) : PA_ERR_INTERNAL;
    // With no recorded error (PA_OK) the text for a terminated connection is used, so a failure
    // never reads as success.
    return pa_strerror(code != PA_OK ? code : PA_ERR_CONNECTIONTERMINATED);
}

void PulseOutput::lost() {
    // Only a running output reports: a failure while connecting is start()'s or open()'s error.
    if (m_running.exchange(false)) {
        reportFailure("the connection to the sound server was lost (" + contextError() + ")");
    }
}

void PulseOutput::onContextState(pa_context* context, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
        out->lost();
    }
    // Signalled on every change, good or bad, so a waiter for READY re-checks.
    pa_threaded_mainloop_signal(out->m_mainloop.get(), 0);
}

void PulseOutput::onStreamState(pa_stream* stream, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        out->lost();
    }
    pa_threaded_mainloop_signal(out->m_mainloop.get(), 0);
}

void PulseOutput::onEvent(pa_stream* stream, const char* name, pa_proplist*, void* self) {
    const std::string_view event(name ? name : "");
    if (event != PA_STREAM_EVENT_REQUEST_CORK && event != PA_STREAM_EVENT_REQUEST_UNCORK) {
        return;
    }
    // The server asks; the stream obeys (it says when the call is over only to a corked stream).
    const bool cork = event == PA_STREAM_EVENT_REQUEST_CORK;
    // The cork result is not awaited; the operation's reference is dropped at once and the
    // listener is told either way.
    if (pa_operation* op = pa_stream_cork(stream, cork ? 1 : 0, nullptr, nullptr)) {
        pa_operation_unref(op);
    }
    static_cast<PulseOutput*>(self)->reportCorkRequest(cork);
}

void PulseOutput::onWrite(pa_stream* stream, size_t bytes, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    // Fills the request block by block: 10000 bytes give 8192 (1024 frames), then 1808 (226
    // frames), leaving 0. A remainder under one frame stays unfilled.
    while (bytes >= kFrameBytes) {
        size_t size = std::min(bytes, kMaxBlockFrames * kFrameBytes);
        void* data = nullptr;
        // begin_write can return a size other than requested, so frames is clamped again below; on
        // failure the rest of this request is given up.
        if (pa_stream_begin_write(stream, &data, &size) < 0 || !data) {
            return;
        }
        const size_t frames = std::min(size / kFrameBytes, size_t{kMaxBlockFrames});
        if (frames == 0) {
            pa_stream_cancel_write(stream);
            return;
        }
        out->m_render(static_cast<float*>(data), static_cast<int>(frames));
        if (pa_stream_write(stream, data, frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            return;
        }
        // min keeps bytes from wrapping if more was written than was asked for.
        bytes -= std::min(bytes, frames * kFrameBytes);
    }
}

} // namespace tonewell
