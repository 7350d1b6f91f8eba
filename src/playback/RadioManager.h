#pragma once

#include "platform/stream/StreamPlayer.h"
#include "playback/PlayQueue.h"
#include "radio/RadioChannelResponse.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

namespace tonewell {

namespace net {
class Reachability;
}

/// The listener of a station's buffering.
class RadioManagerDelegate {
public:
    virtual void customAudioPlayerDelegate_BufferingDidStart() = 0;
    virtual void customAudioPlayerDelegate_BufferingDidEnd() = 0;

protected:
    ~RadioManagerDelegate() = default;
};

/// Plays internet radio: holds the current station's stream player and the radio queue (the
/// station list the user plays through), and reports buffering to its listener. Streams play
/// without effects. One per process; main thread only.
class RadioManager : public QObject {
    Q_OBJECT
public:
    /// Makes the player of a stream address.
    using PlayerFactory = std::function<std::unique_ptr<StreamPlayer>(const QUrl& url)>;

    /// `reachability` is not owned. Without `factory`, players are made with default options.
    explicit RadioManager(net::Reachability& reachability, PlayerFactory factory = {},
                          QObject* parent = nullptr);
    ~RadioManager() override;

    /// The radio queue: the stations the user plays through, the current one at the play
    /// queue's current index.
    QList<RadioChannelResponse> radioChannelsArray;

    /// The listener of buffering reports, held weakly through `owner`; null for none.
    void setCustomAudioPlayerDelegate(QObject* owner, RadioManagerDelegate* delegate);

    /// Drops the current player and starts `station`'s `url` in a new one. A station without
    /// a playable address plays nothing and says nothing (false). When the station's host
    /// cannot be reached, alertRequested() says so and the player is started anyway.
    bool startStation(const RadioChannelResponse& station);
    /// Drops the current player, if any.
    void stop();
    void play();
    void pause();
    /// The current station's player; null when none plays.
    StreamPlayer* player() const { return m_player.get(); }
    bool isPlaying() const { return m_player && m_player->rate() > 0; }

    // The radio queue's steps over the play queue's shared pass counters (`queue`'s list is
    // left alone). Each returns the station to start, and whether its start begins a new pass.
    struct Step {
        RadioChannelResponse station;
        bool resetPass = false;
    };
    /// Finds `station` by name, moves it to the front when `rotate`, starts a new pass when
    /// `resetPass`; the current index becomes its position (-1 when absent).
    void place(PlayQueue& queue, const RadioChannelResponse& station, bool resetPass, bool rotate);
    std::optional<Step> next(PlayQueue& queue, bool shuffle, const PlayQueue::RandomSource& random);
    std::optional<Step> previous(PlayQueue& queue);
    /// Whether previous has a station to go back to.
    bool isPreviousEnabled(const PlayQueue& queue) const;

Q_SIGNALS:
    void alertRequested(const QString& title, const QString& message);
    /// A new player replaced the old one (or none plays any more).
    void playerChanged();

private:
    template <class Operation> auto onStations(PlayQueue& queue, Operation operation);

    net::Reachability& m_reachability;
    PlayerFactory m_factory;
    QPointer<QObject> m_delegateOwner;
    RadioManagerDelegate* m_delegate = nullptr;
    std::unique_ptr<StreamPlayer> m_player;
};

} // namespace tonewell
