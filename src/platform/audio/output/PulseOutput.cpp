#include "platform/audio/output/PulseOutput.h"

#include <algorithm>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

namespace tonewell {

namespace {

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
    stop();
    close();

    mainloop_.reset(pa_threaded_mainloop_new());
    if (!mainloop_) {
        setError(error, "Could not create the PulseAudio main loop.");
        return false;
    }
    pa_threaded_mainloop_set_name(mainloop_.get(), "tonewell-audio");

    pulse::Proplist props(pa_proplist_new());
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, kApplicationName);
    context_.reset(pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_.get()),
                                                kApplicationName, props.get()));
    if (!context_) {
        setError(error, "Could not create a PulseAudio context.");
        close();
        return false;
    }
    pa_context_set_state_callback(context_.get(), &PulseOutput::onContextState, this);

    if (pa_threaded_mainloop_start(mainloop_.get()) < 0) {
        setError(error, "Could not start the PulseAudio main loop thread.");
        close();
        return false;
    }

    std::string failure;
    {
        pulse::MainloopLock lock(mainloop_.get());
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
    if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return contextError();
    }
    if (!waitUntil([this] { return pa_context_get_state(context_.get()) == PA_CONTEXT_READY; })) {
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
    server.loop = mainloop_.get();
    {
        pulse::Operation op(pa_context_get_server_info(
            context_.get(),
            [](pa_context*, const pa_server_info* info, void* data) {
                auto* q = static_cast<ServerQuery*>(data);
                if (info) {
                    q->defaultSink = info->default_sink_name ? info->default_sink_name : "";
                    q->rate = info->sample_spec.rate;
                }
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
    sink.loop = mainloop_.get();
    if (!server.defaultSink.empty()) {
        pulse::Operation op(pa_context_get_sink_info_by_name(
            context_.get(), server.defaultSink.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* q = static_cast<SinkQuery*>(data);
                if (info) {
                    q->rate = info->sample_spec.rate;
                }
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

    sampleRate_ = sink.rate != 0 ? sink.rate : server.rate;
    return sampleRate_ != 0 ? std::string() : "it reported no sample rate";
}

AudioFormat PulseOutput::format() const {
    return AudioFormat{static_cast<double>(sampleRate_), kChannels};
}

int PulseOutput::maxBlockFrames() const {
    return kMaxBlockFrames;
}

bool PulseOutput::start(RenderCallback render, std::string* error) {
    stop();
    if (!mainloop_ || !context_) {
        setError(error, "The sound server connection is not open.");
        return false;
    }

    std::string failure;
    {
        pulse::MainloopLock lock(mainloop_.get());
        render_ = std::move(render);
        failure = connectStream();
        if (failure.empty()) {
            // Set under the lock so a failure reported right after READY is not overwritten.
            running_ = true;
        } else {
            stream_.reset();
        }
    }

    if (!failure.empty()) {
        render_ = nullptr;
        setError(error, "Could not start playback: " + failure + ".");
        return false;
    }
    return true;
}

std::string PulseOutput::connectStream() {
    if (pa_context_get_state(context_.get()) != PA_CONTEXT_READY) {
        return "the connection to the sound server was lost";
    }
    const pa_sample_spec spec = sampleSpec(sampleRate_);
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    pulse::Proplist props(pa_proplist_new());
    pa_proplist_sets(props.get(), PA_PROP_MEDIA_ROLE, "music");
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, kApplicationName);
    stream_.reset(
        pa_stream_new_with_proplist(context_.get(), kApplicationName, &spec, &map, props.get()));
    if (!stream_) {
        return contextError();
    }
    pa_stream_set_state_callback(stream_.get(), &PulseOutput::onStreamState, this);
    pa_stream_set_write_callback(stream_.get(), &PulseOutput::onWrite, this);

    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetLatency, &spec));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    if (pa_stream_connect_playback(stream_.get(), nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                   nullptr) < 0) {
        return contextError();
    }
    const auto state = [this] { return pa_stream_get_state(stream_.get()); };
    waitUntil([&state] { return state() == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state()); });
    if (state() != PA_STREAM_READY) {
        return contextGood() ? "the sound server did not accept the stream" : contextError();
    }
    return {};
}

void PulseOutput::stop() {
    if (mainloop_ && stream_) {
        // Dropping the stream under the lock clears its callbacks, so once the lock is released
        // the loop thread cannot enter onWrite again. Queued audio is discarded, not drained.
        // Clearing running_ under the same lock keeps a failure from being reported after this.
        pulse::MainloopLock lock(mainloop_.get());
        stream_.reset();
        running_ = false;
    }
    running_ = false;
    render_ = nullptr;
}

bool PulseOutput::isRunning() const {
    return running_;
}

void PulseOutput::close() {
    // With the loop thread gone, the context can be released without the lock.
    if (mainloop_) {
        pa_threaded_mainloop_stop(mainloop_.get());
    }
    stream_.reset();
    context_.reset();
    mainloop_.reset();
    sampleRate_ = 0;
}

bool PulseOutput::waitUntil(const std::function<bool()>& done) {
    struct Timer {
        pa_threaded_mainloop* loop;
        bool fired = false;
    } timer{mainloop_.get()};
    pa_time_event* event = pa_context_rttime_new(
        context_.get(), pa_rtclock_now() + kAnswerTimeout,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
            auto* t = static_cast<Timer*>(data);
            t->fired = true;
            pa_threaded_mainloop_signal(t->loop, 0);
        },
        &timer);
    while (!done() && contextGood() && !timer.fired) {
        pa_threaded_mainloop_wait(mainloop_.get());
    }
    if (event) {
        pa_threaded_mainloop_get_api(mainloop_.get())->time_free(event);
    }
    return done();
}

bool PulseOutput::contextGood() const {
    return context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get()));
}

std::string PulseOutput::contextError() const {
    const int code = context_ ? pa_context_errno(context_.get()) : PA_ERR_INTERNAL;
    return pa_strerror(code != PA_OK ? code : PA_ERR_CONNECTIONTERMINATED);
}

void PulseOutput::lost() {
    // Only a running output reports: a failure while connecting is start()'s or open()'s error.
    if (running_.exchange(false)) {
        reportFailure("the connection to the sound server was lost (" + contextError() + ")");
    }
}

void PulseOutput::onContextState(pa_context* context, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
        out->lost();
    }
    pa_threaded_mainloop_signal(out->mainloop_.get(), 0);
}

void PulseOutput::onStreamState(pa_stream* stream, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        out->lost();
    }
    pa_threaded_mainloop_signal(out->mainloop_.get(), 0);
}

void PulseOutput::onWrite(pa_stream* stream, size_t bytes, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    while (bytes >= kFrameBytes) {
        size_t size = std::min(bytes, kMaxBlockFrames * kFrameBytes);
        void* data = nullptr;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || !data) {
            return;
        }
        const size_t frames = std::min(size / kFrameBytes, size_t{kMaxBlockFrames});
        if (frames == 0) {
            pa_stream_cancel_write(stream);
            return;
        }
        out->render_(static_cast<float*>(data), static_cast<int>(frames));
        if (pa_stream_write(stream, data, frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            return;
        }
        bytes -= std::min(bytes, frames * kFrameBytes);
    }
}

} // namespace tonewell
