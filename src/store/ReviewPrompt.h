#pragma once

#include <QObject>
#include <QString>
#include <chrono>

namespace tonewell {

class DefaultManager;

/// Counts completed tasks and asks for an app review at most once per app version, never before
/// a task has completed. The prompt itself is the UI's answer to reviewPromptRequested(); without
/// a UI the "Call for show Review" log line stands for it. Main thread only.
class ReviewPrompt : public QObject {
    Q_OBJECT
public:
    /// `appVersion` must not be empty. `delay` is how long after an accepted request the prompt
    /// is shown.
    ReviewPrompt(DefaultManager& manager, QString appVersion,
                 std::chrono::milliseconds delay = std::chrono::milliseconds(2000),
                 QObject* parent = nullptr);

    /// Counts one completed task unless counting stopped (a prompt was requested once); returns
    /// the count either way.
    int processCompleted();

    /// Counts a completion, then schedules the prompt when none was shown for this version, none
    /// is pending and at least one task completed; logs "Request not accepted" otherwise.
    void requestReview();

    /// True when the version differs from the one seen at the previous check (recording it).
    bool checkVersionChanged();

    bool isPromptPending() const { return m_pending; }

Q_SIGNALS:
    void reviewPromptRequested();

private:
    void showPrompt();

    DefaultManager& m_manager;
    QString m_version;
    std::chrono::milliseconds m_delay;
    bool m_pending = false;
};

} // namespace tonewell
