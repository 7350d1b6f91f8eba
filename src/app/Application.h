#pragma once

#include "app/AppPaths.h"
#include "app/NotificationCenter.h"
#include "playback/PlayQueue.h"

#include <QObject>
#include <QStringList>
#include <memory>

class QTextStream;

namespace tonewell {

class AudioManager;
class FolderMediaLibrary;
class LibrarySource;
class SystemMusicPlayer;
class SystemPlayerPath;
class AudioSession;
class NowPlaying;
class PlayerSessionRules;
class RemoteCommands;
class AudioVisualizer;
class AudioOutput;
class DataCache;
class DefaultManager;
class DirectoryManager;
class DownloadManager;
class DropboxClient;
namespace secrets {
class SecretStore;
}
class LibraryStore;
class PlayerBridge;
class PlayerEffectsController;
class PlayerPage;
class RadioAPIManager;
class EngineListeners;
class ReviewPrompt;
class UserDefaults;
class VisualizerView;

/// The application delegate: builds every subsystem in start-up order, owns them and hands each
/// its dependencies. The UI and every CLI command run on one of these.
class Application : public QObject {
    Q_OBJECT
public:
    explicit Application(AppPaths paths, QObject* parent = nullptr);
    ~Application() override;

    /// Runs the launch steps in order. Call once, on the main thread.
    void launch();

    const AppPaths& paths() const { return m_paths; }
    UserDefaults& userDefaults() { return *m_userDefaults; }
    DefaultManager& defaultManager() { return *m_defaultManager; }
    ReviewPrompt& reviewPrompt() { return *m_reviewPrompt; }
    NotificationCenter& notificationCenter() { return m_notificationCenter; }
    DirectoryManager& directoryManager() { return *m_directoryManager; }
    LibraryStore& libraryStore() { return *m_libraryStore; }
    DataCache& dataCache() { return *m_dataCache; }
    /// The music folder's tracks (`directoryContent`) and the download queue.
    DownloadManager& downloads() { return *m_downloads; }
    /// The Dropbox client: the queue's download source, the browser's listings, the sign-in.
    DropboxClient& dropbox() { return *m_dropbox; }
    /// The device music library (its index is read by load() or scan(), not at launch) and the
    /// source the home screen and `tonewell library` take its songs from.
    FolderMediaLibrary& mediaLibrary() { return *m_mediaLibrary; }
    LibrarySource& librarySource() { return *m_librarySource; }
    /// The app-wide play queue; the player pages play from it.
    PlayQueue& playQueue() { return m_playQueue; }
    /// The radio directory's client (TONEWELL_RADIO_BROWSER_URL, TONEWELL_GEO_URL), built at
    /// first use after launch().
    RadioAPIManager& radioAPI();

    /// Builds the music player on `output`: the effects engine, the player page, the bridge the
    /// other screens use, and the effect panels (which send the stored settings to the engine).
    /// `tonewell play`, the window and the remote control all drive this one player. Once, after
    /// launch(); the getters below are valid from then on.
    void startPlayer(std::unique_ptr<AudioOutput> output);
    /// startPlayer() on the output TONEWELL_AUDIO_OUTPUT names (the sound server by default);
    /// a notice about it goes to `err`, and when there is no such output it says why there and
    /// returns false, with no player started.
    bool startPlayerOnConfiguredOutput(QTextStream& err);
    bool hasPlayer() const { return m_player != nullptr; }
    EngineListeners& engineListeners() { return *m_listeners; }
    AudioManager& audioManager() { return *m_audioManager; }
    PlayerPage& player() { return *m_player; }
    PlayerBridge& playerBridge() { return *m_playerBridge; }
    PlayerEffectsController& effects() { return *m_effects; }
    /// The visualizer the engine's tap feeds, and its panel.
    AudioVisualizer& audioVisualizer() { return *m_audioVisualizer; }
    VisualizerView& visualizer() { return *m_visualizerView; }
    /// Plays the library songs the engine must not take, without effects.
    SystemMusicPlayer& systemMusicPlayer() { return *m_systemMusicPlayer; }
    /// The audio session (the sound server's when the player plays there), the now-playing
    /// centre and the remote commands the pages publish to, and the music page's session rules.
    AudioSession& audioSession() { return *m_audioSession; }
    NowPlaying& nowPlaying() { return *m_nowPlaying; }
    RemoteCommands& remoteCommands() { return *m_remoteCommands; }
    PlayerSessionRules& sessionRules() { return *m_sessionRules; }
    /// Whether the user attends to the app (its window has the focus); a headless player always
    /// does. After an interruption, becoming active resumes or pauses as the user left it.
    void setActive(bool active);
    /// The window comes back from being minimised.
    void enterForeground();
    /// Notices for the user from start-up (for example a store that could not be opened); the
    /// UI shows them, the CLI prints them on standard error.
    const QStringList& notices() const { return m_notices; }

    /// The app goes to the background (the window is minimised): the answer cache drops what
    /// has expired.
    void enterBackground();
    /// The app is about to end (the window closed, or a signal asked it to): playback stops,
    /// the store and the settings are written and the answer cache is cleaned. Once; the
    /// destructor runs it when nobody did.
    void terminate();

    static QString version();

private:
    void startSession();

    AppPaths m_paths;
    NotificationCenter m_notificationCenter;
    PlayQueue m_playQueue;
    std::unique_ptr<UserDefaults> m_userDefaults;
    std::unique_ptr<DefaultManager> m_defaultManager;
    std::unique_ptr<ReviewPrompt> m_reviewPrompt;
    std::unique_ptr<DirectoryManager> m_directoryManager;
    std::unique_ptr<DataCache> m_dataCache;
    // The secrets and the Dropbox client outlive the queue whose transfers use them.
    std::unique_ptr<secrets::SecretStore> m_secretStore;
    std::unique_ptr<DropboxClient> m_dropbox;
    std::unique_ptr<DownloadManager> m_downloads;
    std::unique_ptr<LibraryStore> m_libraryStore;
    std::unique_ptr<FolderMediaLibrary> m_mediaLibrary;
    std::unique_ptr<LibrarySource> m_librarySource;
    std::unique_ptr<RadioAPIManager> m_radioAPI;
    // The player, torn down before what it uses.
    std::unique_ptr<AudioSession> m_audioSession;
    std::unique_ptr<NowPlaying> m_nowPlaying;
    std::unique_ptr<RemoteCommands> m_remoteCommands;
    std::unique_ptr<EngineListeners> m_listeners;
    std::unique_ptr<AudioManager> m_audioManager;
    std::unique_ptr<PlayerPage> m_player;
    std::unique_ptr<PlayerBridge> m_playerBridge;
    std::unique_ptr<PlayerEffectsController> m_effects;
    std::unique_ptr<AudioVisualizer> m_audioVisualizer;
    std::unique_ptr<VisualizerView> m_visualizerView;
    std::unique_ptr<SystemMusicPlayer> m_systemMusicPlayer;
    std::unique_ptr<SystemPlayerPath> m_systemPlayerPath;
    std::unique_ptr<PlayerSessionRules> m_sessionRules;
    QStringList m_notices;
    bool m_terminated = false;
};

} // namespace tonewell
