#pragma once

#include <QObject>
#include <array>
#include <functional>
#include <vector>

namespace tonewell {

enum class RemoteCommand {
    play,
    pause,
    stop,
    togglePlayPause,
    nextTrack,
    previousTrack,
    changePlaybackPosition,
};

enum class RemoteCommandStatus {
    success = 0,
    noSuchContent = 100,
    noActionableNowPlayingItem = 110,
    commandFailed = 200,
};

struct RemoteCommandEvent {
    /// For changePlaybackPosition: the wanted position in seconds.
    double positionTime = 0.0;
};

/// The remote command centre: the commands a desktop's media keys and controls send, each
/// enabled or not with its handlers. A page registers its handlers; MprisService invokes them.
/// Main thread only.
class RemoteCommands : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<RemoteCommandStatus(const RemoteCommandEvent&)>;

    using QObject::QObject;

    void setEnabled(RemoteCommand command, bool enabled);
    bool isEnabled(RemoteCommand command) const { return slot(command).enabled; }
    void addHandler(RemoteCommand command, Handler handler);
    void removeAllHandlers(RemoteCommand command);
    std::size_t handlerCount(RemoteCommand command) const { return slot(command).handlers.size(); }

    /// Runs the command's handlers; the last one's answer is the command's. A disabled command,
    /// or one without a handler, fails.
    RemoteCommandStatus invoke(RemoteCommand command, const RemoteCommandEvent& event = {});

    void beginReceivingRemoteControlEvents();
    void endReceivingRemoteControlEvents();
    bool isReceivingRemoteControlEvents() const { return m_receiving; }

Q_SIGNALS:
    /// A command was enabled or disabled.
    void changed();

private:
    struct Slot {
        bool enabled = false;
        std::vector<Handler> handlers;
    };
    static constexpr std::size_t kCommands = 7;
    Slot& slot(RemoteCommand command) { return m_slots[std::size_t(command)]; }
    const Slot& slot(RemoteCommand command) const { return m_slots[std::size_t(command)]; }

    std::array<Slot, kCommands> m_slots;
    bool m_receiving = false;
};

} // namespace tonewell
