#include "app/Application.h"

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

QString Application::version() {
    return QStringLiteral(TONEWELL_VERSION);
}

void Application::launch() {
    // The settings were read when the application object was built. The version check
    // records this launch's version for the review prompt.
    m_reviewPrompt->checkVersionChanged();
}

} // namespace tonewell
