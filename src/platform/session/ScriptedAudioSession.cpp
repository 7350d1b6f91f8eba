/*
 * Lets a test set the outputs, emit route changes and choose whether apply() fails; apply() counts
 * every call.
 */
#include "platform/session/ScriptedAudioSession.h"

namespace tonewell {

void ScriptedAudioSession::changeRoute(std::optional<RouteChangeReason> reason,
                                       const QList<AudioPort>& outputs) {
    // The old outputs are taken before being replaced, so the report carries the route as it was.
    const RouteChange change{reason, m_outputs};
    m_outputs = outputs;
    Q_EMIT routeChanged(change);
}

bool ScriptedAudioSession::apply(const AudioSessionConfiguration&, QString* error) {
    ++m_applyCount;
    if (!m_failure.isEmpty()) {
        *error = m_failure;
        return false;
    }
    return true;
}

} // namespace tonewell
