#include "app/Application.h"

#include "platform/defaults/UserDefaults.h"
#include "store/CoreDataManager.h"
#include "store/DataCache.h"
#include "store/DefaultManager.h"
#include "store/DirectoryManager.h"
#include "store/ReviewPrompt.h"
#include "store/StoreMigration.h"

namespace tonewell {

Application::Application(AppPaths paths, QObject* parent)
    : QObject(parent)
    , m_paths(std::move(paths))
    , m_userDefaults(std::make_unique<UserDefaults>(m_paths.defaultsFile()))
    , m_defaultManager(std::make_unique<DefaultManager>(*m_userDefaults))
    , m_reviewPrompt(std::make_unique<ReviewPrompt>(*m_defaultManager, version())) {
    DefaultManager::setShared(m_defaultManager.get());
}

Application::~Application() {
    // Terminating: the answer cache drops what has expired.
    if (m_dataCache) {
        m_dataCache->cleanExpiredDiskCache();
        if (DataCache::shared() == m_dataCache.get())
            DataCache::setShared(nullptr);
    }
    if (CoreDataManager::shared() == m_coreDataManager.get())
        CoreDataManager::setShared(nullptr);
    if (DirectoryManager::shared() == m_directoryManager.get())
        DirectoryManager::setShared(nullptr);
    if (DefaultManager::shared() == m_defaultManager.get())
        DefaultManager::setShared(nullptr);
}

QString Application::version() {
    return QStringLiteral(TONEWELL_VERSION);
}

void Application::launch() {
    // The settings were read when the application object was built. The version check
    // records this launch's version for the review prompt.
    m_reviewPrompt->checkVersionChanged();

    m_playQueue.clear();
    DirectoryManager::createLaunchFolders(m_paths.documentsDir);
    m_directoryManager = std::make_unique<DirectoryManager>(m_paths.documentsDir);
    DirectoryManager::setShared(m_directoryManager.get());

    m_dataCache = std::make_unique<DataCache>(DataCache::defaultName, m_paths.cacheDir);
    DataCache::setShared(m_dataCache.get());
    m_dataCache->cleanExpiredDiskCache();

    m_coreDataManager = std::make_unique<CoreDataManager>(
        m_paths.dataDir + QStringLiteral("/Tunebay-Migrated.sqlite"), m_directoryManager.get());
    CoreDataManager::setShared(m_coreDataManager.get());
    if (const QString failure = m_coreDataManager->openFailure(); !failure.isEmpty())
        m_notices << QStringLiteral("Your library could not be opened (%1); changes made now "
                                    "will not be kept.")
                         .arg(failure);

    // Last: carry an older store into the current one, before any screen reads it.
    StoreMigration(*m_coreDataManager, *m_defaultManager, m_paths.documentsDir)
        .mergeOldContainerData();
}

} // namespace tonewell
