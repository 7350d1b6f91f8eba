/*
 * Owns the stream player of the current radio station and the station list, and runs the play
 * queue's next and previous steps over that list. startStation replaces the player and wires its
 * buffering signals to the delegate. It announces the new player through playerChanged before
 * starting it, so listeners can attach first. For a queue step, the play queue's pass counters are
 * copied onto a temporary PlayQueue built from the stations. The PlayQueue algorithm runs there,
 * and the counters and the resulting station order are then written back.
 */
#include "playback/RadioManager.h"

#include "platform/net/Reachability.h"
#include "playback/PlaybackLog.h"

namespace tonewell {

RadioManager::RadioManager(net::Reachability& reachability, PlayerFactory factory, QObject* parent)
    : QObject(parent)
    , m_reachability(reachability)
    , m_factory(std::move(factory)) {
    // An empty factory is replaced with one that builds a StreamPlayer from the address alone.
    if (!m_factory)
        m_factory = [](const QUrl& url) { return std::make_unique<StreamPlayer>(url); };
}

RadioManager::~RadioManager() = default;

void RadioManager::setCustomAudioPlayerDelegate(QObject* owner, RadioManagerDelegate* delegate) {
    m_delegateOwner = owner;
    m_delegate = delegate;
}

void RadioManager::stop() {
    if (!m_player)
        return;
    m_player->pause();
    // Its reports end with it: nothing of the old station reaches the listener afterwards.
    m_player.reset();
    Q_EMIT playerChanged();
}

bool RadioManager::startStation(const RadioChannelResponse& station) {
    // The old player stops even when the new station turns out not to be playable.
    stop();
    if (!station.isPlayable())
        return false;
    const QUrl url(*station.url);
    m_player = m_factory(url);
    StreamPlayer* player = m_player.get();
    // The owner is held through a QPointer, so a destroyed owner silences reports even if the
    // delegate pointer is still set.
    const auto report = [this](void (RadioManagerDelegate::*method)()) {
        if (m_delegateOwner && m_delegate)
            (m_delegate->*method)();
    };
    // An empty buffer reports the start of buffering; a buffer that stops being empty reports
    // nothing here.
    connect(player, &StreamPlayer::playbackBufferEmptyChanged, this, [report](bool empty) {
        if (empty)
            report(&RadioManagerDelegate::customAudioPlayerDelegate_BufferingDidStart);
    });
    // Each readiness signal that turns true reports the end of buffering, so both signals may
    // report it, once each.
    const auto ended = [report](bool value) {
        if (value)
            report(&RadioManagerDelegate::customAudioPlayerDelegate_BufferingDidEnd);
    };
    connect(player, &StreamPlayer::playbackLikelyToKeepUpChanged, this, ended);
    connect(player, &StreamPlayer::playbackBufferFullChanged, this, ended);
    // The station's own host: a station on the local network plays without the Internet.
    if (!m_reachability.isReachable(url.host())) {
        qCInfo(lcPlayback) << "No route to the station's host" << url.host();
        Q_EMIT alertRequested(
            QStringLiteral("No Internet"),
            QStringLiteral("Please check your internet connection and try again later."));
    }
    // Emitted before play() so that listeners can connect to the new player's signals before it
    // produces any.
    Q_EMIT playerChanged();
    player->play();
    return true;
}

void RadioManager::play() {
    if (m_player)
        m_player->play();
}

void RadioManager::pause() {
    if (m_player)
        m_player->pause();
}

// The pass algorithms are the play queue's: they run on a queue of stand-ins for the stations
// with the shared counters, and the stations follow their stand-ins' new order.
template <class Operation> auto RadioManager::onStations(PlayQueue& queue, Operation operation) {
    PlayQueue stations;
    // One Track per station, in list order, so entry i matches radioChannelsArray[i].
    for (const RadioChannelResponse& station : std::as_const(radioChannelsArray))
        stations.globalTracksArray.append(std::make_shared<Track>(
            station.name, std::nullopt, std::nullopt, QString(), std::nullopt, std::nullopt,
            std::nullopt, PlayerSourceStatus(2), std::nullopt, false));
    const QList<TrackRef> before = stations.globalTracksArray;
    stations.currentIndex = queue.currentIndex;
    stations.firstUpcomingIndex = queue.firstUpcomingIndex;
    stations.upcomingCount = queue.upcomingCount;
    const auto result = operation(stations);
    QList<RadioChannelResponse> reordered;
    // Tracks are found again in `before` by pointer identity, so each station follows its own
    // Track to its new position. For example, with [A,B,C], if the operation moves C's Track
    // first, the list becomes [C,A,B].
    for (const TrackRef& standIn : std::as_const(stations.globalTracksArray))
        reordered.append(radioChannelsArray[before.indexOf(standIn)]);
    radioChannelsArray = reordered;
    queue.currentIndex = stations.currentIndex;
    queue.firstUpcomingIndex = stations.firstUpcomingIndex;
    queue.upcomingCount = stations.upcomingCount;
    // The returned order lines up with the reordered radioChannelsArray, which next and previous
    // rely on to map the step's track to a station.
    return std::pair{result, stations.globalTracksArray};
}

void RadioManager::place(PlayQueue& queue, const RadioChannelResponse& station, bool resetPass,
                         bool rotate) {
    int index = -1;
    for (qsizetype i = 0; i < radioChannelsArray.size(); ++i) {
        // The first station with an equal name wins, so two stations sharing a name resolve to the
        // earlier one.
        if (radioChannelsArray[i].name == station.name) {
            index = int(i);
            break;
        }
    }
    queue.currentIndex = index;
    // With [A,B,C] and C placed with rotate, the list becomes [C,A,B] and the current index 0. A
    // station that is already first stays where it is.
    if (rotate && index > 0) {
        radioChannelsArray.move(index, 0);
        queue.currentIndex = 0;
    }
    if (resetPass) {
        queue.currentIndex = 0;
        queue.firstUpcomingIndex = 1;
        // A new pass counts every station as upcoming: with three stations, firstUpcomingIndex is
        // 1 and upcomingCount is 3.
        queue.upcomingCount = int(radioChannelsArray.size());
    }
}

std::optional<RadioManager::Step> RadioManager::next(PlayQueue& queue, bool shuffle,
                                                     const PlayQueue::RandomSource& random) {
    auto [step, order] =
        onStations(queue, [&](PlayQueue& stations) { return stations.next(shuffle, random); });
    // No step means the queue algorithm had nothing to play; the counters have still been written
    // back.
    if (!step)
        return std::nullopt;
    return Step{radioChannelsArray[order.indexOf(step->track)], step->resetPass};
}

std::optional<RadioManager::Step> RadioManager::previous(PlayQueue& queue) {
    auto [step, order] = onStations(queue, [](PlayQueue& stations) { return stations.previous(); });
    if (!step)
        return std::nullopt;
    return Step{radioChannelsArray[order.indexOf(step->track)], step->resetPass};
}

bool RadioManager::isPreviousEnabled(const PlayQueue& queue) const {
    // With three stations, previous is disabled while upcomingCount is 3 and enabled once it drops
    // to 2.
    return queue.upcomingCount < radioChannelsArray.size();
}

} // namespace tonewell
