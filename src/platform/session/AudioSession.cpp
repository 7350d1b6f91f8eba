/*
 * Applies the player's default configuration through the backend's apply() and later restores the
 * saved one. Failures are logged rather than returned, and m_configuration changes only when
 * apply() succeeds.
 */
#include "platform/session/AudioSession.h"

#include "platform/session/SessionLog.h"

namespace tonewell {

void AudioSession::configureAudioSession() {
    // Only the first call saves current(), so repeated configuring never replaces the original
    // settings with the player's own.
    if (!m_saved)
        m_saved = current();
    const AudioSessionConfiguration wanted;
    QString error;
    if (!apply(wanted, &error)) {
        configurationFailed(error);
        return;
    }
    m_configuration = wanted;
}

void AudioSession::restoreAudioSession() {
    // Keeps the saved category and buffer duration but forces the mode to "default" and the
    // options to the player's default of 69.
    AudioSessionConfiguration restored = m_saved.value_or(current());
    restored.mode = QStringLiteral("default");
    restored.options = AudioSessionConfiguration{}.options;
    QString error;
    if (!apply(restored, &error)) {
        qCWarning(lcSession).noquote()
            << QStringLiteral("AVAudioSession Restoring failed: ") + error;
        return;
    }
    m_configuration = restored;
}

void AudioSession::configurationFailed(const QString& description) {
    qCWarning(lcSession).noquote()
        << QStringLiteral("Couldn't setup audio session category to Playback ") + description;
}

} // namespace tonewell
