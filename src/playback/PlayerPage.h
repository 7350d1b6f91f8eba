#pragma once

#include "engine/PlaybackEngine.h"
#include "playback/PlayQueue.h"
#include "playback/RecentSongsList.h"
#include "store/Track.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <set>

namespace tonewell {

class LibraryStore;
class DefaultManager;
class DirectoryManager;
class ReviewPrompt;

/// The system music player's side of the page: plays library songs the engine must not take
/// (protected, or only in the cloud), without effects.
class SystemPlayerControl {
public:
    virtual ~SystemPlayerControl() = default;
    /// Looks `track` up in the library and plays it; false when it is not there.
    virtual bool play(const TrackRef& track) = 0;
    virtual void resume() = 0;
    virtual void pause() = 0;
    /// Stops and forgets the song (the engine takes over, or the page closes).
    virtual void stop() = 0;
    virtual void seek(double seconds) = 0;
    virtual bool isPlaying() const = 0;
};

/// The music player page without its pixels: plays the app-wide queue's tracks through the
/// effects engine, applies next, previous, shuffle and the repeat modes, reacts to the engine's
/// reports and does the bookkeeping of every track start (recent songs, play count, favourite
/// state). The UI binds to its properties, the CLI to the same getters. Main thread only.
class PlayerPage : public QObject, public AudioManagerDelegate {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY currentTrackChanged)
    Q_PROPERTY(QString artist READ artist NOTIFY currentTrackChanged)
    Q_PROPERTY(QString album READ album NOTIFY currentTrackChanged)
    Q_PROPERTY(bool hasTrack READ hasTrack NOTIFY currentTrackChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY timeChanged)
    Q_PROPERTY(double totalTime READ totalTime NOTIFY timeChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY timeChanged)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY timeChanged)
    Q_PROPERTY(bool playing READ isPlaying NOTIFY playingChanged)
    Q_PROPERTY(bool shuffle READ isShuffleOn NOTIFY shuffleChanged)
    Q_PROPERTY(int repeatMode READ repeatMode NOTIFY repeatModeChanged)
    Q_PROPERTY(bool favourite READ isFavourite NOTIFY favouriteChanged)
    Q_PROPERTY(bool nextEnabled READ isNextEnabled NOTIFY buttonsChanged)
    Q_PROPERTY(bool previousEnabled READ isPreviousEnabled NOTIFY buttonsChanged)
    Q_PROPERTY(int count READ count NOTIFY buttonsChanged)
    Q_PROPERTY(PageStatus pageStatus READ pageStatus WRITE setPageStatus NOTIFY pageStatusChanged)
    Q_PROPERTY(bool seeking READ isSeeking WRITE setSeeking NOTIFY seekingChanged)
    /// The AirPlay device sound goes to; empty (the label hidden) when none.
    Q_PROPERTY(QString airPlayDevice READ airPlayDevice NOTIFY airPlayDeviceChanged)
public:
    /// How much of the music player page is on screen.
    enum class PageStatus { hidden = 0, mini = 1, full = 2 };
    Q_ENUM(PageStatus)

    /// None of the references or pointers is owned; they must outlive the controller. `store`,
    /// `directories` and `review` may be null when the application has none. Without `random`,
    /// shuffle draws from a std::mt19937 seeded from std::random_device. Shuffle and repeat mode
    /// are read back from `defaults` here.
    PlayerPage(PlaybackEngine& engine, PlayQueue& queue, DefaultManager& defaults,
               LibraryStore* store, DirectoryManager* directories, ReviewPrompt* review,
               PlayQueue::RandomSource random = {}, QObject* parent = nullptr);
    ~PlayerPage() override;

    /// Plays `track`: positions the queue (rotating it to the front when `rotate`, starting a
    /// new pass when `resetPass`), loads its file in the engine and records the start (for a
    /// track loaded to wait paused at the end of a pass, when it is resumed).
    void playTrack(const TrackRef& track, bool resetPass, bool rotate);

    // The page's buttons (also the targets of remote commands).
    Q_INVOKABLE void btnNextAction();
    Q_INVOKABLE void btnPreviousAction();
    Q_INVOKABLE void btnShuffleAction();
    Q_INVOKABLE void btnRepeateAction();
    Q_INVOKABLE void btnPlayPauseAction();
    /// Adds or removes the current track from the favourites; returns the indicator text
    /// ("Added to Favorites." / "Removed from Favorites."), empty when nothing is playing.
    Q_INVOKABLE QString btnFavouriteAction();
    Q_INVOKABLE void playerPauseToPlay();
    Q_INVOKABLE void playerPlayToPause();

    /// The user is dragging the seek slider: position reports leave the time alone meanwhile.
    void setSeeking(bool seeking);
    bool isSeeking() const { return m_seeking; }
    /// The user released the seek slider at `seconds`.
    Q_INVOKABLE void seekTo(double seconds);

    /// Marks the page as playing a library song through the system music player, which no
    /// effect reaches; none clears the mark (the engine clears it whenever it takes over).
    void setProtectedSong(const std::optional<QString>& title);
    bool isPlayingProtectedSong() const { return m_protectedSong.has_value(); }
    /// Library songs without a file go to `control` (not owned; null: they cannot be played).
    void setSystemPlayer(SystemPlayerControl* control) { m_systemPlayer = control; }
    /// The system player's position and length, in seconds; a position above 0 means the
    /// song plays, so a later end report is its own.
    void setSystemPlayerTime(double seconds, double total);
    /// The guard of the effect and visualizer buttons: false while a protected song plays, with
    /// the protected-song alert requested for it (none for a song without a title).
    Q_INVOKABLE bool mayOpenEffectPanel();

    /// Stops playback, hides the page and empties the queue.
    Q_INVOKABLE void closePlayer();
    void setPageStatus(PageStatus status);

    // The queue screen's operations. Each plays the track the queue hands back, if any.
    void tapRecentlyPlayed(int row);
    void tapPlayingNext(int row);
    /// Removes the selected rows (positions from 1, 1 being the playing track).
    PlayQueue::Removal removeRows(const std::set<int>& positions);
    /// A drag and drop; false when refused (the list reloads unchanged).
    bool moveRow(PlayQueue::Section fromSection, int fromRow, PlayQueue::Section toSection,
                 int toRow);

    // State for the UI and the CLI.
    TrackRef currentTrack() const { return m_queue.currentTrack; }
    bool hasTrack() const { return m_queue.currentTrack != nullptr; }
    /// The current track could not be opened (no file, not audio): it is shown, but nothing of
    /// it plays.
    bool currentTrackUnplayable() const { return m_currentUnplayable; }
    QString title() const;
    QString artist() const;
    QString album() const;
    int currentIndex() const { return m_queue.currentIndex; }
    int count() const { return m_queue.count(); }
    const PlayQueue& queue() const { return m_queue; }
    /// Seconds.
    double currentTime() const { return m_currentTime; }
    double totalTime() const { return m_totalTime; }
    QString elapsedText() const { return m_elapsedText; }
    /// With its leading "-".
    QString remainingText() const { return m_remainingText; }
    bool isPlaying() const;
    bool isShuffleOn() const { return m_shuffle; }
    /// 0 off, 1 repeat all, 2 repeat one.
    int repeatMode() const { return m_repeatMode; }
    bool isNextEnabled() const { return true; }
    bool isPreviousEnabled() const { return m_queue.isPreviousEnabled(); }
    bool isFavourite() const { return m_isFavourite; }
    PageStatus pageStatus() const { return m_pageStatus; }
    /// "PLAY" or "PAUSE" after the last resume or pause; empty before.
    QString lastPlayerAction() const { return m_lastPlayerAction; }
    bool didItemFinishedPlayingCalledRecently() const {
        return m_didItemFinishedPlayingCalledRecently;
    }
    const RecentSongsList& recentSongs() const { return m_recentSongs; }
    QString airPlayDevice() const { return m_airPlayDevice; }
    void setAirPlayDevice(const QString& name);
    /// The engine paused or played by itself (an interruption, a new route): show it.
    void refreshPlayingState() { Q_EMIT playingChanged(isPlaying()); }

    // AudioManagerDelegate
    void audioManagerDidUpdateTime(const QString& elapsedText,
                                   const QString& remainingText) override;
    void audioManagerDidFinish(const QString& elapsedText, const QString& remainingText) override;
    void audioManagerDidResume() override;

Q_SIGNALS:
    /// A track started: the home screen refreshes its recent list.
    void trackStarted(const tonewell::TrackRef& track);
    /// With repeat off, the last track of the pass ended; the queue waits at its first track.
    void passFinished();
    void currentTrackChanged();
    void timeChanged();
    void playingChanged(bool playing);
    /// The previous/next enabled states or the queue changed.
    void buttonsChanged();
    void shuffleChanged(bool on);
    void repeatModeChanged(int mode);
    void favouriteChanged(bool favourite);
    void pageStatusChanged(tonewell::PlayerPage::PageStatus status);
    void seekingChanged(bool seeking);
    void airPlayDeviceChanged();
    /// A short indicator message for the user.
    void indicatorMessage(const QString& text);
    /// An alert with one "OK" button.
    void alertRequested(const QString& title, const QString& message);
    /// The now-playing information is due, with the remote commands when `registerCommands`.
    void nowPlayingUpdateRequested(bool registerCommands);
    /// An effect panel was asked for while a protected library song plays.
    void protectedSongAlertRequested(const QString& title);
    /// A selection haptic is due (next).
    void selectionFeedbackRequested();

private:
    void handleTrackEnd();
    void continueAfterTrackEnd();
    void playThroughEngine(const std::optional<QUrl>& url);
    void refreshFavourite();
    void recordStart(const TrackRef& track);
    void setCurrentTime(double seconds);

    PlaybackEngine& m_engine;
    PlayQueue& m_queue;
    DefaultManager& m_defaults;
    QPointer<LibraryStore> m_store;
    QPointer<DirectoryManager> m_directories;
    QPointer<ReviewPrompt> m_review;
    PlayQueue::RandomSource m_random;
    RecentSongsList m_recentSongs;

    PageStatus m_pageStatus = PageStatus::hidden;
    bool m_shuffle = false;
    int m_repeatMode = 0;
    bool m_isFavourite = false;
    bool m_seeking = false;
    bool m_didItemFinishedPlayingCalledRecently = false;
    /// The next track is loaded to wait paused (the end of a pass with repeat off).
    bool m_loadingPaused = false;
    /// The current track was loaded paused and its start is recorded when it is resumed.
    bool m_startPending = false;
    bool m_currentUnplayable = false;
    double m_currentTime = 0;
    double m_totalTime = 0;
    QString m_elapsedText;
    QString m_remainingText;
    QString m_lastPlayerAction;
    std::optional<QString> m_protectedSong;
    QString m_airPlayDevice;
    SystemPlayerControl* m_systemPlayer = nullptr;
};

using PlayerPageStatus = PlayerPage::PageStatus;

} // namespace tonewell
