#pragma once

#include "platform/session/AudioSession.h"

namespace tonewell {

/// An audio session a test drives: it says what the sound system would, when told to.
class ScriptedAudioSession final : public AudioSession {
    Q_OBJECT
public:
    using AudioSession::AudioSession;

    QList<AudioPort> currentOutputs() const override { return m_outputs; }

    /// The next configurations fail with `description`; empty lets them succeed again.
    void failWith(const QString& description) { m_failure = description; }
    int applyCount() const { return m_applyCount; }
    /// The configuration in force before the app's (what restoreAudioSession() goes back to).
    void setSystemConfiguration(const AudioSessionConfiguration& configuration) {
        m_system = configuration;
    }

    void setCurrentOutputs(const QList<AudioPort>& outputs) { m_outputs = outputs; }
    void beginInterruption() { Q_EMIT interruption(InterruptionType::began); }
    void endInterruption() { Q_EMIT interruption(InterruptionType::ended); }
    /// The route becomes `outputs`, for `reason`; the old outputs go with the report.
    void changeRoute(std::optional<RouteChangeReason> reason, const QList<AudioPort>& outputs);

protected:
    bool apply(const AudioSessionConfiguration& configuration, QString* error) override;
    AudioSessionConfiguration current() const override { return m_system; }

private:
    QList<AudioPort> m_outputs;
    QString m_failure;
    AudioSessionConfiguration m_system;
    int m_applyCount = 0;
};

} // namespace tonewell
