#pragma once

#include "platform/audio/output/PulseHandles.h"
#include "platform/session/AudioSession.h"
#include "platform/session/PulseRoutes.h"

#include <QTimer>
#include <atomic>
#include <memory>

namespace tonewell {

/// The audio session on the PulseAudio server (or one that speaks its protocol), with libpulse's
/// asynchronous API on a loop thread of its own. Configuring connects to the server and follows
/// its sinks, its default sink and our playback stream (found by our process id and the music
/// role) to report route changes. Interruptions are the cork and uncork requests the server
/// sends our stream (module-role-cork, when a phone stream starts and ends): the output that
/// owns the stream hands them in through streamCorkRequested(). A server that goes away is
/// reported once and looked for again every two seconds. Main thread, except where noted.
class PulseAudioSession final : public AudioSession {
    Q_OBJECT
public:
    explicit PulseAudioSession(QObject* parent = nullptr);
    ~PulseAudioSession() override;

    QList<AudioPort> currentOutputs() const override;
    /// The server asked to pause our stream (true) or let it go on (false).
    void streamCorkRequested(bool cork);
    bool isConnected() const { return m_connected; }
    /// The server's state at the last look.
    const PulseSnapshot& snapshot() const { return m_snapshot; }

Q_SIGNALS:
    /// Connected to the server, and its state has been read.
    void connected();
    /// The connection to the server broke; once per connection.
    void connectionLost(const QString& reason);

protected:
    bool apply(const AudioSessionConfiguration& configuration, QString* error) override;

private:
    struct Refresh;

    bool connectToServer(QString* error);
    void disconnectFromServer();
    // Loop thread, lock held.
    void requestRefresh();
    void finishRefresh();
    // Main thread.
    void contextFailed(const QString& reason);
    void takeSnapshot(const PulseSnapshot& snapshot);

    static void onContextState(pa_context* context, void* self);
    static void onSubscription(pa_context* context, int type, uint32_t index, void* self);

    pulse::Mainloop m_mainloop;
    pulse::Context m_context;
    // Loop thread: the refresh in progress and whether another is due after it.
    std::unique_ptr<Refresh> m_refresh;
    bool m_refreshAgain = false;
    /// Counts connection attempts, so a failure report queued by an earlier one is known. Set
    /// on the main thread while the loop thread is stopped.
    std::atomic<int> m_generation{0};

    // Main thread.
    PulseSnapshot m_snapshot;
    bool m_haveSnapshot = false;
    bool m_connected = false;
    bool m_everConnected = false;
    bool m_failureLogged = false;
    bool m_corked = false;
    QTimer m_reconnect;
};

} // namespace tonewell
