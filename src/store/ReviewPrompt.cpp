/*
 * Tracks completions and review prompts in values kept by the DefaultManager. requestReview counts
 * a completion through processCompleted. When the request is accepted, it stops further counting,
 * marks a prompt pending and arms a single-shot timer. The timer's showPrompt emits the signal and
 * stores the version, which refuses later requests for that version.
 */
#include "store/ReviewPrompt.h"

#include "store/DefaultManager.h"
#include "store/StoreLog.h"

#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <limits>

namespace tonewell {

ReviewPrompt::ReviewPrompt(DefaultManager& manager, QString appVersion,
                           std::chrono::milliseconds delay, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
    , m_version(std::move(appVersion))
    , m_delay(delay) {
    Q_ASSERT_X(!m_version.isEmpty(), "ReviewPrompt", "the app version is required");
}

int ReviewPrompt::processCompleted() {
    qint64 count = m_manager.integer(DefaultManager::processCompletedCountKey);
    // While the stored flag is set the count is only read, so it freezes at its value when the
    // first request was accepted.
    if (!m_manager.flag(DefaultManager::isNeedToUpdatePrecessCompleteCountKey)) {
        ++count;
        m_manager.set(DefaultManager::processCompletedCountKey, count);
        qCInfo(lcStore, "Process completed %lld time(s)", static_cast<long long>(count));
    }
    // A stored count beyond int's range returns the nearest int limit instead of wrapping.
    return static_cast<int>(std::clamp<qint64>(count, std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()));
}

void ReviewPrompt::requestReview() {
    const int count = processCompleted();
    const std::optional<QString> lastPrompted =
        m_manager.string(DefaultManager::lastVersionPromptedForReviewKey);
    if (lastPrompted == m_version || m_pending || count <= 0) {
        qCInfo(lcStore, "Request not accepted");
        return;
    }
    // Persisted now, so counting stops even if the app quits before the timer fires.
    m_manager.set(DefaultManager::isNeedToUpdatePrecessCompleteCountKey, true);
    m_pending = true;
    QTimer::singleShot(m_delay, this, &ReviewPrompt::showPrompt);
}

void ReviewPrompt::showPrompt() {
    qCInfo(lcStore, "Call for show Review");
    Q_EMIT reviewPromptRequested();
    m_pending = false;
    m_manager.set(DefaultManager::lastVersionPromptedForReviewKey, m_version);
}

bool ReviewPrompt::checkVersionChanged() {
    if (m_manager.string(DefaultManager::oldVersionKey) == m_version) {
        return false;
    }
    m_manager.set(DefaultManager::oldVersionKey, m_version);
    return true;
}

} // namespace tonewell
