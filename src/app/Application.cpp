#include "app/Application.h"

#include "engine/AudioManager.h"
#include "engine/AudioVisualizer.h"
#include "engine/EffectBands.h"
#include "engine/EngineListeners.h"
#include "import/DownloadManager.h"
#include "import/DropboxClient.h"
#include "platform/audio/output/AudioOutput.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/media/FolderMediaLibrary.h"
#include "platform/media/SystemMusicPlayer.h"
#include "platform/net/Reachability.h"
#include "platform/secrets/SecretStore.h"
#include "platform/session/NowPlaying.h"
#include "platform/session/PulseAudioSession.h"
#include "platform/session/RemoteCommands.h"
#include "platform/session/ScriptedAudioSession.h"
#include "playback/LibrarySource.h"
#include "playback/PlayerBridge.h"
#include "playback/PlayerPage.h"
#include "playback/PlayerSessionRules.h"
#include "playback/SystemPlayerPath.h"
#include "radio/RadioAPIManager.h"
#include "store/DataCache.h"
#include "store/DefaultManager.h"
#include "store/DirectoryManager.h"
#include "store/LibraryStore.h"
#include "store/ReviewPrompt.h"
#include "store/StoreMigration.h"
#include "ui/PlayerEffectsController.h"
#include "ui/VisualizerView.h"
#include "ui/VolumeBoosterView.h"

namespace tonewell {

Application::Application(AppPaths paths, QObject* parent)
    : QObject(parent)
    , m_paths(std::move(paths))
    , m_userDefaults(std::make_unique<UserDefaults>(m_paths.defaultsFile()))
    , m_defaultManager(std::make_unique<DefaultManager>(*m_userDefaults))
    , m_reviewPrompt(std::make_unique<ReviewPrompt>(*m_defaultManager, version())) {
}

Application::~Application() {
    terminate();
}

void Application::enterBackground() {
    if (m_sessionRules)
        m_sessionRules->applicationDidEnterBackground();
    if (m_dataCache)
        m_dataCache->cleanExpiredDiskCache();
}

void Application::terminate() {
    if (m_terminated)
        return;
    m_terminated = true;
    if (m_player)
        m_player->playerPlayToPause();
    // A change whose save failed gets one more try; the store logs its own failure.
    if (m_libraryStore && m_libraryStore->hasPendingChanges())
        m_libraryStore->saveContext();
    if (m_audioSession)
        m_audioSession->restoreAudioSession();
    // Settings written in batches (a slider drag) reach the file now, not at the next interval.
    m_userDefaults->synchronize();
    if (m_dataCache)
        m_dataCache->cleanExpiredDiskCache();
}

void Application::setActive(bool active) {
    if (m_sessionRules)
        m_sessionRules->setApplicationActive(active);
}

void Application::enterForeground() {
    if (m_sessionRules)
        m_sessionRules->applicationWillEnterForeground();
}

RadioAPIManager& Application::radioAPI() {
    if (!m_radioAPI)
        m_radioAPI = std::make_unique<RadioAPIManager>(RadioAPIConfig::fromEnvironment(),
                                                       *m_dataCache, *m_defaultManager);
    return *m_radioAPI;
}

QString Application::version() {
    return QStringLiteral(TONEWELL_VERSION);
}

void Application::launch() {
    // The settings were read when the application object was built. The version check
    // records this launch's version for the review prompt.
    m_reviewPrompt->checkVersionChanged();
    if (const QString& problem = m_userDefaults->startProblem(); !problem.isEmpty())
        m_notices << QStringLiteral("Your settings could not be read (%1); Tonewell starts with "
                                    "its default settings.")
                         .arg(problem);

    m_playQueue.clear();
    DirectoryManager::createLaunchFolders(m_paths.documentsDir);
    m_directoryManager = std::make_unique<DirectoryManager>(m_paths.documentsDir);
    // The download queue, with the music folder's tracks listed once.
    m_downloads = std::make_unique<DownloadManager>(*m_directoryManager);
    // The Dropbox client with the app's key; its tokens are read when first needed.
    m_secretStore = secrets::createSystemSecretStore(m_paths.configDir);
    m_dropbox = std::make_unique<DropboxClient>(DropboxConfig::fromEnvironment(), *m_secretStore);
    m_downloads->setDownloadSource(m_dropbox.get());
    // `tonewell downloads get` finds the typed paths there, once signed in.
    m_downloads->setRemoteLookup(
        [client = m_dropbox.get()](
            const QStringList& paths, QObject* context,
            std::function<void(const QList<RemoteFile>&, const QStringList&)> done) {
            if (!client->isSignedIn()) {
                done({}, {QStringLiteral("not signed in to Dropbox; sign in with: tonewell dropbox "
                                         "login")});
                return;
            }
            client->lookUpFiles(
                paths, context,
                [done](QList<RemoteFile> files, QStringList refused) { done(files, refused); });
        });

    m_dataCache = std::make_unique<DataCache>(DataCache::defaultName, m_paths.cacheDir);
    m_dataCache->cleanExpiredDiskCache();

    m_libraryStore = std::make_unique<LibraryStore>(
        m_paths.dataDir + QStringLiteral("/Tunebay-Migrated.sqlite"), m_directoryManager.get());
    if (const QString failure = m_libraryStore->openFailure(); !failure.isEmpty())
        m_notices << QStringLiteral("Your library could not be opened (%1); changes made now "
                                    "will not be kept.")
                         .arg(failure);

    // The device library: its index is read when a screen or a command asks for its songs.
    m_mediaLibrary = std::make_unique<FolderMediaLibrary>(
        FolderMediaLibrary::foldersFromEnvironment(),
        m_paths.cacheDir + QStringLiteral("/library-index.sqlite"));
    LibrarySource::Links links = LibrarySource::Links::fromEnvironment(m_mediaLibrary->folders());
    const QString storeHost = QUrl(links.searchServers.value(0)).host();
    m_librarySource = std::make_unique<LibrarySource>(
        *m_mediaLibrary, *m_defaultManager, m_libraryStore.get(), std::move(links),
        [storeHost, reachability = std::shared_ptr(net::createSystemReachability())] {
            return reachability->isReachable(storeHost);
        });

    // Last: carry an older store into the current one, before any screen reads it.
    StoreMigration(*m_libraryStore, *m_defaultManager, m_paths.documentsDir)
        .mergeOldContainerData();
}

void Application::startPlayer(std::unique_ptr<AudioOutput> output) {
    Q_ASSERT(m_libraryStore && !m_player);
    // A slider drag changes a setting many times a second: the engine hears each change, the
    // settings file gets them together at most four times a second and when the drag ends.
    m_userDefaults->setWriteInterval(std::chrono::milliseconds(250));
    // The sound server's session follows only a player that plays there: the null and file
    // outputs share no device with anyone.
    PulseAudioSession* pulseSession = nullptr;
    if (output && output->name() == "pulse") {
        auto session = std::make_unique<PulseAudioSession>();
        pulseSession = session.get();
        m_audioSession = std::move(session);
    } else {
        m_audioSession = std::make_unique<ScriptedAudioSession>();
    }
    m_nowPlaying = std::make_unique<NowPlaying>();
    m_remoteCommands = std::make_unique<RemoteCommands>();
    // The engine configures the session when it is built and whenever it starts again.
    m_audioSession->configureAudioSession();
    m_listeners = std::make_unique<EngineListeners>();
    m_audioManager = std::make_unique<AudioManager>(
        EffectBands::numberOfEqualizerBands, std::move(output), *m_defaultManager, *m_listeners);
    m_audioManager->setSessionConfigurator(
        [session = m_audioSession.get()] { session->configureAudioSession(); });
    if (pulseSession)
        connect(m_audioManager.get(), &AudioManager::corkRequested, pulseSession,
                &PulseAudioSession::streamCorkRequested);
    m_player = std::make_unique<PlayerPage>(*m_audioManager, m_playQueue, *m_defaultManager,
                                            m_libraryStore.get(), m_directoryManager.get(),
                                            m_reviewPrompt.get());
    m_playerBridge = std::make_unique<PlayerBridge>(m_playQueue, *m_player, *m_defaultManager);
    m_effects = std::make_unique<PlayerEffectsController>(m_audioManager.get(), *m_defaultManager,
                                                          *m_libraryStore);
    m_effects->setPanelGuard([this](EffectPanel) { return m_player->mayOpenEffectPanel(); });
    m_audioVisualizer = std::make_unique<AudioVisualizer>(
        *m_listeners, [engine = m_audioManager.get()] { return engine->meterLevel(); });
    m_visualizerView = std::make_unique<VisualizerView>(*m_audioVisualizer, m_effects.get());
    // Library songs the engine must not take go to the system player: a stream of its own on
    // the same sound device (a file output is the engine's alone, so it plays on none then).
    m_systemMusicPlayer =
        std::make_unique<SystemMusicPlayer>([name = qEnvironmentVariable("TONEWELL_AUDIO_OUTPUT")] {
            return createAudioOutput(name.startsWith(u"wav:") ? "null" : name.toStdString(),
                                     nullptr, nullptr);
        });
    m_systemPlayerPath =
        std::make_unique<SystemPlayerPath>(*m_player, *m_librarySource, *m_systemMusicPlayer);
    startSession();
}

bool Application::startPlayerOnConfiguredOutput(QTextStream& err) {
    std::string notice;
    std::string error;
    auto output = createAudioOutput(qEnvironmentVariable("TONEWELL_AUDIO_OUTPUT").toStdString(),
                                    &notice, &error);
    if (!output) {
        err << "tonewell: " << QString::fromStdString(error) << Qt::endl;
        return false;
    }
    if (!notice.empty())
        err << "tonewell: " << QString::fromStdString(notice) << Qt::endl;
    startPlayer(std::move(output));
    return true;
}

void Application::startSession() {
    m_sessionRules = std::make_unique<PlayerSessionRules>(
        *m_player, *m_audioManager, *m_audioSession, *m_nowPlaying, *m_remoteCommands,
        [this](const QString& name) { m_notificationCenter.post(name); });
    PlayerPage* page = m_player.get();
    const auto observe = [this, page](const char* name, void (PlayerPage::*action)()) {
        m_notificationCenter.addObserver(QLatin1String(name), page,
                                         [page, action](const QVariantMap&) { (page->*action)(); });
    };
    observe("REMOTE_PLAY", &PlayerPage::playerPauseToPlay);
    observe("REMOTE_PAUSE", &PlayerPage::playerPlayToPause);
    observe("REMOTE_NEXT", &PlayerPage::btnNextAction);
    observe("REMOTE_PREV", &PlayerPage::btnPreviousAction);
    m_notificationCenter.addObserver(QStringLiteral("FORCE_PLAY"), m_sessionRules.get(),
                                     [rules = m_sessionRules.get()](const QVariantMap&) {
                                         rules->playPauseForAudioInterrupt();
                                     });

    m_nowPlaying->setPositionSource([engine = m_audioManager.get()] {
        const float rate = engine->audioSampleRate();
        return rate > 0 ? double(engine->livePosition()) / double(rate) : 0.0;
    });
    // The volume is the booster's level, and a change goes through its panel's rules.
    VolumeBoosterView& booster = m_effects->volumeBooster();
    m_nowPlaying->setVolumeControl(
        [&booster] { return booster.isActive() ? double(booster.lastValue()) / 100.0 : 1.0; },
        [&booster](double volume) {
            if (booster.sliderChanged(float(volume * 100.0)))
                booster.sliderReleased();
        });
    connect(&booster, &BoosterView::changed, m_nowPlaying.get(), &NowPlaying::volumeMayHaveChanged);
}

} // namespace tonewell
