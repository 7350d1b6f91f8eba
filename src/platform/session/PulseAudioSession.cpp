/*
 * Connects to a PulseAudio-protocol server on a libpulse threaded main loop and keeps a snapshot
 * of its sinks, its default sink and the sink our stream plays on. Once the context is ready it
 * subscribes to sink, server and sink-input events. Each event asks for a refresh: three queries
 * run on the loop thread, and when all have answered, the assembled snapshot is posted to the main
 * thread. takeSnapshot() marks the session connected and emits route changes against the previous
 * snapshot. contextFailed() tears down, reports and arms the reconnect timer; a generation counter
 * drops failure reports from a replaced context.
 */
#include "platform/session/PulseAudioSession.h"

#include "platform/session/SessionLog.h"

#include <QCoreApplication>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

namespace tonewell {

namespace {

// Delay of the single-shot reconnect timer after a failure.
constexpr int kReconnectMs = 2000;
constexpr const char* kApplicationName = "Tonewell";

QString text(const char* value) {
    return value ? QString::fromUtf8(value) : QString();
}

QString propertyOf(const pa_proplist* list, const char* key) {
    return list ? text(pa_proplist_gets(list, key)) : QString();
}

QString errorText(pa_context* context) {
    const int code = context ? pa_context_errno(context) : PA_ERR_INTERNAL;
    // pa_strerror of PA_OK would read as no error, so a failure without an errno is described as a
    // terminated connection.
    return QString::fromUtf8(pa_strerror(code != PA_OK ? code : PA_ERR_CONNECTIONTERMINATED));
}

} // namespace

/// One look at the server: three queries whose answers come back on the loop thread.
struct PulseAudioSession::Refresh {
    PulseSnapshot snapshot;
    // Our process id as text, matched against each stream's process id property.
    QString ourPid;
    // Queries started and not yet answered; the snapshot is built when this reaches zero.
    int pending = 0;
};

PulseAudioSession::PulseAudioSession(QObject* parent)
    : AudioSession(parent) {
    m_reconnect.setSingleShot(true);
    m_reconnect.setInterval(kReconnectMs);
    // The error text is dropped here; a later failure arrives through the state callback and
    // contextFailed().
    connect(&m_reconnect, &QTimer::timeout, this, [this] {
        QString error;
        connectToServer(&error);
    });
}

PulseAudioSession::~PulseAudioSession() {
    disconnectFromServer();
}

QList<AudioPort> PulseAudioSession::currentOutputs() const {
    // Recomputed from the last snapshot on each call; empty until a snapshot names a route sink
    // the server has.
    return routeOutputs(m_snapshot);
}

void PulseAudioSession::streamCorkRequested(bool cork) {
    if (cork == m_corked)
        return;
    m_corked = cork;
    // Only a change of cork state is passed on, so a repeated request emits no second
    // interruption.
    Q_EMIT interruption(cork ? InterruptionType::began : InterruptionType::ended);
}

bool PulseAudioSession::apply(const AudioSessionConfiguration&, QString* error) {
    // The server plays what we send as it is: the configuration needs only a connection, and
    // a connection under way will say itself whether it failed.
    if (m_context)
        return true;
    return connectToServer(error);
}

bool PulseAudioSession::connectToServer(QString* error) {
    // Each attempt starts from a fresh loop and context, with any refresh in progress discarded.
    disconnectFromServer();
    // Bumped while no loop thread runs, so a failure report queued by the old context no longer
    // matches.
    ++m_generation;
    m_mainloop.reset(pa_threaded_mainloop_new());
    if (!m_mainloop) {
        *error = QStringLiteral("Could not create the PulseAudio main loop.");
        return false;
    }
    pa_threaded_mainloop_set_name(m_mainloop.get(), "tonewell-session");
    pulse::Proplist props(pa_proplist_new());
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, kApplicationName);
    m_context.reset(pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_mainloop.get()),
                                                 kApplicationName, props.get()));
    if (!m_context) {
        *error = QStringLiteral("Could not create a PulseAudio context.");
        m_mainloop.reset();
        return false;
    }
    // The callback gets `this` raw; disconnectFromServer(), called by the destructor, stops the
    // loop before the session goes away.
    pa_context_set_state_callback(m_context.get(), &PulseAudioSession::onContextState, this);
    // Autospawning would hide "no server" behind a daemon nobody asked for.
    if (pa_context_connect(m_context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        *error = errorText(m_context.get());
        disconnectFromServer();
        // Said now by the caller; the failed context's own report only keeps us looking.
        m_failureLogged = true;
        // The timer is armed even though the error is returned, so a server that appears later is
        // still found.
        m_reconnect.start();
        return false;
    }
    // The loop starts only after connect has been issued; from here on the callbacks run on its
    // thread.
    if (pa_threaded_mainloop_start(m_mainloop.get()) < 0) {
        *error = QStringLiteral("Could not start the PulseAudio main loop thread.");
        disconnectFromServer();
        return false;
    }
    return true;
}

void PulseAudioSession::disconnectFromServer() {
    // With the loop thread stopped first, nothing calls back while the objects go.
    if (m_mainloop)
        pa_threaded_mainloop_stop(m_mainloop.get());
    // The refresh is dropped only after the loop thread has stopped, since the query callbacks
    // dereference it.
    m_refresh.reset();
    m_refreshAgain = false;
    m_context.reset();
    m_mainloop.reset();
    m_connected = false;
}

// Runs on the loop thread. When ready, it subscribes and takes a first look. On failure or
// termination it hands over to the main thread, because the teardown there stops this very thread.
void PulseAudioSession::onContextState(pa_context* context, void* self) {
    auto* session = static_cast<PulseAudioSession*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        pa_context_set_subscribe_callback(
            context,
            [](pa_context* c, pa_subscription_event_type_t type, uint32_t index, void* data) {
                onSubscription(c, int(type), index, data);
            },
            session);
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK |
                                                              PA_SUBSCRIPTION_MASK_SERVER |
                                                              PA_SUBSCRIPTION_MASK_SINK_INPUT);
        // No completion callback is wanted, so the operation reference is dropped at once.
        if (pa_operation* op = pa_context_subscribe(context, mask, nullptr, nullptr))
            pa_operation_unref(op);
        // This first refresh is what marks the session connected, in takeSnapshot().
        session->requestRefresh();
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        const QString reason = errorText(context);
        // Read now, on the loop thread, to compare with the counter when the queued call runs on
        // the main thread.
        const int generation = session->m_generation;
        QMetaObject::invokeMethod(
            session,
            [session, reason, generation] {
                // A report of a context already replaced by a new attempt is old news.
                if (generation == session->m_generation)
                    session->contextFailed(reason);
            },
            Qt::QueuedConnection);
    }
}

void PulseAudioSession::onSubscription(pa_context*, int type, uint32_t, void* self) {
    // Only the facility part of the event type is checked, so new, changed and removed events all
    // cause a refresh.
    const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SERVER ||
        facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT)
        static_cast<PulseAudioSession*>(self)->requestRefresh();
}

void PulseAudioSession::requestRefresh() {
    // One look at a time; events during it ask for one more after it.
    if (m_refresh) {
        m_refreshAgain = true;
        return;
    }
    m_refresh = std::make_unique<Refresh>();
    m_refresh->ourPid = QString::number(QCoreApplication::applicationPid());
    pa_context* context = m_context.get();
    // The queries run on without our references; a disconnect cancels them without a call.
    const auto started = [this](pa_operation* op) {
        if (op) {
            ++m_refresh->pending;
            pa_operation_unref(op);
        }
    };
    started(pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* session = static_cast<PulseAudioSession*>(data);
            if (info)
                session->m_refresh->snapshot.defaultSink = text(info->default_sink_name);
            // Called whether or not info came back, so the count still drops on a failed query.
            session->finishRefresh();
        },
        this));
    started(pa_context_get_sink_info_list(
        context,
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* session = static_cast<PulseAudioSession*>(data);
            // A nonzero eol ends the list; the query then counts as answered.
            if (eol != 0) {
                session->finishRefresh();
                return;
            }
            PulseSink sink;
            sink.index = info->index;
            sink.name = text(info->name);
            sink.description = text(info->description);
            sink.driver = text(info->driver);
            sink.bus = propertyOf(info->proplist, PA_PROP_DEVICE_BUS);
            sink.deviceClass = propertyOf(info->proplist, PA_PROP_DEVICE_CLASS);
            sink.formFactor = propertyOf(info->proplist, PA_PROP_DEVICE_FORM_FACTOR);
            // Every port's availability is kept so compareRoutes() can tell plugging in from
            // unplugging.
            for (uint32_t i = 0; i < info->n_ports; ++i)
                sink.portAvailability.insert(text(info->ports[i]->name),
                                             int(info->ports[i]->available));
            if (info->active_port) {
                sink.activePort = text(info->active_port->name);
                sink.activePortType = int(info->active_port->type);
            }
            session->m_refresh->snapshot.sinks.append(sink);
        },
        this));
    started(pa_context_get_sink_input_info_list(
        context,
        [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
            auto* session = static_cast<PulseAudioSession*>(data);
            if (eol != 0) {
                session->finishRefresh();
                return;
            }
            Refresh& refresh = *session->m_refresh;
            // Only a stream with our process id and the music role counts; when several match, the
            // last one listed wins.
            if (propertyOf(info->proplist, PA_PROP_APPLICATION_PROCESS_ID) == refresh.ourPid &&
                propertyOf(info->proplist, PA_PROP_MEDIA_ROLE) == u"music") {
                // Sinks may not have arrived yet: the index is resolved to a name at the end.
                refresh.snapshot.ourSink = QString::number(info->sink);
            }
        },
        this));
    // A query that could not start means a broken connection, which the state callback reports.
    if (m_refresh->pending < 3)
        m_refresh.reset();
}

void PulseAudioSession::finishRefresh() {
    // Each answered query calls this, and only the last one goes further. Example: three started,
    // answers take pending 3→2→1→0.
    if (!m_refresh || --m_refresh->pending > 0)
        return;
    PulseSnapshot snapshot = std::move(m_refresh->snapshot);
    // ourSink holds the sink index as text here. It becomes that sink's name, or stays empty when
    // no sink has the index.
    if (snapshot.ourSink) {
        const uint32_t index = snapshot.ourSink->toUInt();
        snapshot.ourSink.reset();
        for (const PulseSink& sink : snapshot.sinks) {
            if (sink.index == index)
                snapshot.ourSink = sink.name;
        }
    }
    // Cleared before any further refresh, since requestRefresh() starts a new one only when none
    // is in progress.
    m_refresh.reset();
    QMetaObject::invokeMethod(
        this, [this, snapshot] { takeSnapshot(snapshot); }, Qt::QueuedConnection);
    if (m_refreshAgain) {
        m_refreshAgain = false;
        requestRefresh();
    }
}

// Main thread. The first snapshot after a connection only sets the baseline: it emits connected()
// but no route change.
void PulseAudioSession::takeSnapshot(const PulseSnapshot& snapshot) {
    const PulseSnapshot before = std::exchange(m_snapshot, snapshot);
    const bool first = !m_haveSnapshot;
    m_haveSnapshot = true;
    if (!m_connected) {
        m_connected = true;
        // "Back" is logged only for a reconnection after an earlier success.
        if (m_everConnected)
            qCInfo(lcSession) << "The sound server is back";
        m_everConnected = true;
        Q_EMIT connected();
    }
    if (first)
        return;
    if (const std::optional<RouteChange> change = compareRoutes(before, m_snapshot))
        Q_EMIT routeChanged(*change);
}

// Main thread.
void PulseAudioSession::contextFailed(const QString& reason) {
    const bool wasConnected = m_connected;
    disconnectFromServer();
    // Cleared so the snapshot after reconnecting becomes a fresh baseline rather than being
    // compared with the state before the loss.
    m_haveSnapshot = false;
    if (wasConnected) {
        // The output says so to the user; this is the developer's line.
        qCInfo(lcSession).noquote()
            << QStringLiteral("The sound server went away (%1); looking for it again").arg(reason);
        Q_EMIT connectionLost(reason);
    } else if (!m_everConnected && !m_failureLogged) {
        m_failureLogged = true;
        configurationFailed(reason);
    }
    // Every failure here leads to another attempt two seconds later.
    m_reconnect.start();
}

} // namespace tonewell
