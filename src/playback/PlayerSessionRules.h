#pragma once

#include "platform/session/AudioSession.h"
#include "store/Track.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>

namespace tonewell {

class NowPlaying;
class PlaybackEngine;
class PlayerPage;
class RemoteCommands;

/// The log line of a route change's reason ("AVAudioSession.RouteChangeReason - .override").
/// Shared by both player pages, as are the lines of a route's outputs.
QString routeChangeReasonLine(RouteChangeReason reason);
void logRouteOutputs(const QList<AudioPort>& outputs);
/// Replaces the handlers of play, pause, next and previous with ones that post the given
/// notifications, and drops the seek handler; shared by both player pages.
void postRemoteCommands(RemoteCommands& commands, std::function<void(const QString&)> post,
                        const char* play, const char* pause, const char* next,
                        const char* previous);

/// The music page's side of the audio session: interruptions, route changes, the now-playing
/// information and the remote commands it registers, and the "FORCE_PLAY" that resumes after an
/// interruption. It drives the page through the page's own operations. The application is
/// "active" while its window has the focus (a headless player always is): an interruption that
/// ends while active is followed by "FORCE_PLAY" at once, otherwise when the app becomes active
/// again. Main thread only.
class PlayerSessionRules : public QObject {
    Q_OBJECT
public:
    /// Posts a notification by name to the app (NotificationCenter).
    using Post = std::function<void(const QString& name)>;
    /// The cover of a track for the now-playing information; a null image for none.
    using CoverSource = std::function<QImage(const TrackRef& track)>;

    /// Nothing is owned; `page` may go before this object (the position command then fails).
    PlayerSessionRules(PlayerPage& page, PlaybackEngine& engine, AudioSession& session,
                       NowPlaying& nowPlaying, RemoteCommands& commands, Post post,
                       QObject* parent = nullptr);

    void setCoverSource(CoverSource source) { m_coverSource = std::move(source); }

    /// Set by an interruption's report, cleared by its first use.
    bool audioInteruptionEnable() const { return m_audioInteruptionEnable; }
    bool isInterrupted() const { return m_interrupted; }

    /// Whether the app has the user's attention now; becoming active runs
    /// applicationDidBecomeActive().
    void setApplicationActive(bool active);
    bool isApplicationActive() const { return m_active; }
    /// The app became active: after an interruption, "FORCE_PLAY" is posted.
    void applicationDidBecomeActive();
    /// The window comes back from being minimised.
    void applicationWillEnterForeground();
    void applicationDidEnterBackground();

    /// "FORCE_PLAY": resume when the last action was a resume, otherwise pause.
    void playPauseForAudioInterrupt();
    /// Builds and hands over the now-playing information; with `registerCommands` the remote
    /// commands are enabled and their handlers replaced.
    void publishNowPlaying(bool registerCommands);

private:
    void onInterruption(InterruptionType type);
    void onRouteChange(const RouteChange& change);
    void logOutputs(const QList<AudioPort>& outputs);
    void refreshAirPlayLabel();
    void registerRemoteCommands();
    void followButtons();
    void trackChanged();
    QString trackId(const TrackRef& track);

    QPointer<PlayerPage> m_page;
    PlaybackEngine& m_engine;
    AudioSession& m_session;
    NowPlaying& m_nowPlaying;
    RemoteCommands& m_commands;
    Post m_post;
    CoverSource m_coverSource;
    bool m_audioInteruptionEnable = false;
    bool m_interrupted = false;
    bool m_active = true;
    /// Ids handed out to tracks, kept while the track lives.
    std::map<std::weak_ptr<Track>, quint64, std::owner_less<std::weak_ptr<Track>>> m_trackIds;
    quint64 m_nextTrackId = 1;
};

} // namespace tonewell
