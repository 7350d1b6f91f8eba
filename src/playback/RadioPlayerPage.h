#pragma once

#include "platform/session/AudioSession.h"
#include "playback/RadioManager.h"

#include <QObject>
#include <QString>
#include <functional>

namespace tonewell {

class LibraryStore;
class NowPlaying;
class RemoteCommands;

/// The radio player page without its pixels: starts stations from the lists, shows the one
/// playing (name, subtitle, favicon, the stream's title, buffering and stalls), toggles its
/// favourite mark, steps through the radio queue, and keeps the desktop's media controls, the
/// interruptions and the route changes in step with the stream. Main thread only.
class RadioPlayerPage : public QObject, public RadioManagerDelegate {
    Q_OBJECT
    Q_PROPERTY(bool hasStation READ hasStation NOTIFY stationChanged)
    Q_PROPERTY(QString name READ name NOTIFY stationChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stationChanged)
    Q_PROPERTY(QString favicon READ favicon NOTIFY stationChanged)
    Q_PROPERTY(QString streamTitle READ streamTitle NOTIFY streamTitleChanged)
    Q_PROPERTY(bool buffering READ isBuffering NOTIFY bufferingChanged)
    Q_PROPERTY(bool stalled READ isStalled NOTIFY stalledChanged)
    Q_PROPERTY(QString stalledText READ stalledText NOTIFY stalledChanged)
    Q_PROPERTY(bool playing READ isPlaying NOTIFY playingChanged)
    Q_PROPERTY(bool favourite READ isFavourite NOTIFY favouriteChanged)
    Q_PROPERTY(QString favouriteImage READ favouriteImage NOTIFY favouriteChanged)
    Q_PROPERTY(bool previousEnabled READ isPreviousEnabled NOTIFY buttonsChanged)
    Q_PROPERTY(bool nextEnabled READ isNextEnabled NOTIFY buttonsChanged)
    Q_PROPERTY(int count READ count NOTIFY buttonsChanged)
public:
    /// Posts a notification by name to the app.
    using Post = std::function<void(const QString& name)>;
    /// Tells the radio directory a station was started (by its uuid).
    using ClickReport = std::function<void(const QString& stationuuid)>;
    /// The number of stations in the radio home's recent list.
    using RecentCount = std::function<int()>;

    /// Nothing is owned; `store` may be null. Without `recentCount`, the stored recent stations
    /// are counted.
    RadioPlayerPage(RadioManager& manager, PlayQueue& queue, LibraryStore* store,
                    AudioSession& session, NowPlaying& nowPlaying, RemoteCommands& commands,
                    Post post, QObject* parent = nullptr);
    ~RadioPlayerPage() override;

    void setClickReport(ClickReport report) { m_clickReport = std::move(report); }
    void setRecentCount(RecentCount count) { m_recentCount = std::move(count); }
    /// Called before a station starts (the music player pauses: one page plays at a time).
    void setBeforeStart(std::function<void()> hook) { m_beforeStart = std::move(hook); }

    /// Hands the list a screen shows to the radio queue and starts `index` in it, rotated to
    /// the front and as a new pass.
    Q_INVOKABLE void playList(const QList<RadioChannelResponse>& stations, int index);
    /// Starts `station` of the radio queue: found by name, moved to the front when `rotate`, a
    /// new pass when `resetPass`; recorded as the most recent station.
    void startStation(const RadioChannelResponse& station, bool rotate, bool resetPass);

    // The page's buttons, also the targets of the "_RADIO" remote commands.
    Q_INVOKABLE void btnPlayPauseAction();
    Q_INVOKABLE void playerPauseToPlay();
    Q_INVOKABLE void playerPlayToPause();
    Q_INVOKABLE void btnNextAction();
    Q_INVOKABLE void btnPreviousAction();
    /// Adds or removes the current station from the favourites; returns the indicator text
    /// ("Added to Favorites." / "Removed from Favorites."), empty without a current station.
    Q_INVOKABLE QString btnFavouriteAction();
    /// The heart's rule for any station: adds it to the favourites or removes it (an unnamed
    /// station is not removed); returns the indicator text.
    static QString toggleFavourite(LibraryStore& store, const RadioChannelResponse& station);
    /// "FORCE_PLAY": resume when the last action was a resume, otherwise pause.
    void playPauseForAudioInterrupt();
    /// Publishes the station to the desktop's media controls; with `registerCommands` the
    /// remote commands are taken over (they post the "_RADIO" names).
    void publishNowPlaying(bool registerCommands);

    bool hasStation() const { return m_station.has_value(); }
    const std::optional<RadioChannelResponse>& station() const { return m_station; }
    QString name() const;
    QString subtitle() const;
    QString favicon() const;
    QString streamTitle() const { return m_streamTitle; }
    bool isBuffering() const { return m_buffering; }
    bool isStalled() const { return m_stalled; }
    QString stalledText() const;
    bool isPlaying() const { return m_manager.isPlaying(); }
    bool isFavourite() const { return m_favourite; }
    QString favouriteImage() const {
        return m_favourite ? QStringLiteral("favorite-active")
                           : QStringLiteral("favorite-inactive");
    }
    bool isNextEnabled() const { return true; }
    bool isPreviousEnabled() const { return m_manager.isPreviousEnabled(m_queue); }
    int count() const { return int(m_manager.radioChannelsArray.size()); }
    int currentIndex() const { return m_queue.currentIndex; }
    /// "PLAY" or "PAUSE" after the last resume or pause; empty before.
    QString lastPlayerAction() const { return m_lastPlayerAction; }
    /// Seconds: 0 for a live stream.
    double currentTime() const { return m_currentTime; }
    double totalTime() const { return m_totalTime; }

    // RadioManagerDelegate
    void customAudioPlayerDelegate_BufferingDidStart() override;
    void customAudioPlayerDelegate_BufferingDidEnd() override;

Q_SIGNALS:
    void stationChanged();
    void streamTitleChanged();
    void bufferingChanged();
    void stalledChanged();
    void playingChanged();
    void favouriteChanged();
    void buttonsChanged();
    /// A short indicator message for the user.
    void indicatorMessage(const QString& text);
    void alertRequested(const QString& title, const QString& message);
    /// The stations the radio queue screen shows changed (order or favourites).
    void queueChanged();

private:
    void reset();
    void followPlayer();
    void onInterruption(InterruptionType type);
    void onRouteChange(const RouteChange& change);
    void setBuffering(bool buffering);
    void setStreamTitle(const QString& title);
    void setStalled(bool stalled);
    void refreshFavourite();
    void setPlayingAction(bool play);

    RadioManager& m_manager;
    PlayQueue& m_queue;
    LibraryStore* m_store;
    AudioSession& m_session;
    NowPlaying& m_nowPlaying;
    RemoteCommands& m_commands;
    Post m_post;
    ClickReport m_clickReport;
    RecentCount m_recentCount;
    std::function<void()> m_beforeStart;
    std::optional<RadioChannelResponse> m_station;
    QString m_streamTitle;
    bool m_buffering = false;
    bool m_stalled = false;
    bool m_favourite = false;
    QString m_lastPlayerAction;
    double m_currentTime = 0;
    double m_totalTime = 0;
    bool m_published = false;
};

} // namespace tonewell
