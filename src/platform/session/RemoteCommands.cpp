/*
 * Keeps an enabled flag and a handler list per command in a fixed array indexed by the enum value.
 * invoke() runs a command's handlers only when it is enabled and has at least one handler. The
 * receiving flag is only stored and read back.
 */
#include "platform/session/RemoteCommands.h"

namespace tonewell {

void RemoteCommands::setEnabled(RemoteCommand command, bool enabled) {
    // changed() is emitted only when the flag actually changes.
    if (slot(command).enabled == enabled)
        return;
    slot(command).enabled = enabled;
    Q_EMIT changed();
}

void RemoteCommands::addHandler(RemoteCommand command, Handler handler) {
    slot(command).handlers.push_back(std::move(handler));
}

void RemoteCommands::removeAllHandlers(RemoteCommand command) {
    slot(command).handlers.clear();
}

RemoteCommandStatus RemoteCommands::invoke(RemoteCommand command, const RemoteCommandEvent& event) {
    // A copy: a handler may register new handlers.
    const Slot current = slot(command);
    if (!current.enabled || current.handlers.empty())
        return RemoteCommandStatus::commandFailed;
    RemoteCommandStatus status = RemoteCommandStatus::success;
    // Handlers run in order and each status overwrites the last. Example: commandFailed then
    // success returns success.
    for (const Handler& handler : current.handlers)
        status = handler(event);
    return status;
}

void RemoteCommands::beginReceivingRemoteControlEvents() {
    m_receiving = true;
}

void RemoteCommands::endReceivingRemoteControlEvents() {
    m_receiving = false;
}

} // namespace tonewell
