#include "app/Application.h"

#include "engine/AudioManager.h"
#include "engine/AudioVisualizer.h"
#include "engine/EffectBands.h"
#include "engine/EngineListeners.h"
#include "platform/audio/output/AudioOutput.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/media/FolderMediaLibrary.h"
#include "platform/media/SystemMusicPlayer.h"
#include "platform/net/Reachability.h"
#include "playback/LibrarySource.h"
#include "playback/PlayerBridge.h"
#include "playback/PlayerPage.h"
#include "playback/SystemPlayerPath.h"
#include "store/DataCache.h"
#include "store/DefaultManager.h"
#include "store/DirectoryManager.h"
#include "store/LibraryStore.h"
#include "store/ReviewPrompt.h"
#include "store/StoreMigration.h"
#include "ui/PlayerEffectsController.h"
#include "ui/VisualizerView.h"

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
    // Settings written in batches (a slider drag) reach the file now, not at the next interval.
    m_userDefaults->synchronize();
    if (m_dataCache)
        m_dataCache->cleanExpiredDiskCache();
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
    m_listeners = std::make_unique<EngineListeners>();
    m_audioManager = std::make_unique<AudioManager>(
        EffectBands::numberOfEqualizerBands, std::move(output), *m_defaultManager, *m_listeners);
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
    m_systemMusicPlayer = std::make_unique<SystemMusicPlayer>(
        [name = qEnvironmentVariable("TONEWELL_AUDIO_OUTPUT")] {
            return createAudioOutput(name.startsWith(u"wav:") ? "null" : name.toStdString(),
                                     nullptr, nullptr);
        },
        m_paths.cacheDir + QStringLiteral("/Streams"));
    m_systemPlayerPath =
        std::make_unique<SystemPlayerPath>(*m_player, *m_librarySource, *m_systemMusicPlayer);
}

} // namespace tonewell
