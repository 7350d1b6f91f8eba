#include "app/Application.h"

#include "app/AppLog.h"
#include "platform/defaults/UserDefaults.h"
#include "store/DefaultManager.h"
#include "store/ReviewPrompt.h"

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
    if (DefaultManager::shared() == m_defaultManager.get())
        DefaultManager::setShared(nullptr);
}

QString Application::version() { return QStringLiteral(TONEWELL_VERSION); }

void Application::launch() {
    // The settings are read when the application object is built; the version check records
    // this launch's version for the review prompt.
    if (m_reviewPrompt->checkVersionChanged())
        qCInfo(lcApp).noquote() << "Version changed to" << version();
    if (!m_defaultManager->flag(DefaultManager::introFinishedKey))
        qCDebug(lcApp) << "First run: the introduction is shown before the main screen";
}

} // namespace tonewell
