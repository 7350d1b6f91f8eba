/*
 * Exercises ReviewPrompt, which counts completed tasks in the store and decides whether a review
 * prompt may be requested for the current app version. When it may, the prompt emits
 * reviewPromptRequested after a short delay. Each Launch stands for one run of the program over
 * the same defaults file, so tests can show what a later run, or a run of a newer version, reads
 * back. Log lines in the tonewell.store category are captured to show which path a request took: a
 * counted completion, a refusal or a shown prompt.
 */
#include "store/ReviewPrompt.h"

#include "platform/defaults/QtPrinters.h"
#include "platform/defaults/UserDefaults.h"
#include "store/DefaultManager.h"
#include "support/LogCapture.h"
#include "support/TestWait.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace tonewell {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;

const QString storeCategory = QStringLiteral("tonewell.store");
const QString notAccepted = QStringLiteral("Request not accepted");
const QString showReview = QStringLiteral("Call for show Review");
// Kept short so tests can wait past the prompt's delay; the waits below use twice this value.
constexpr auto shortDelay = 10ms;

/// One launch of the program: a store read from the file and a prompt for one app version.
struct Launch {
    // Members initialize in declaration order: the store opens the file, the manager wraps it, the
    // prompt reads the manager, and then the spy attaches to the prompt's signal. Reordering the
    // fields would hand an object that is not yet built to the next one.
    Launch(const QString& path, const QString& version)
        : defaults(path)
        , manager(defaults)
        , prompt(manager, version, shortDelay)
        , requested(&prompt, &ReviewPrompt::reviewPromptRequested) {}

    UserDefaults defaults;
    DefaultManager manager;
    ReviewPrompt prompt;
    QSignalSpy requested;
};

class ReviewPromptTest : public ::testing::Test {
protected:
    // Every launch uses the same file in the test's folder, so state saved by one launch is read
    // by the next.
    std::unique_ptr<Launch> launch(const QString& version) {
        return std::make_unique<Launch>(m_dir.filePath(QStringLiteral("defaults.plist")), version);
    }

    QTemporaryDir m_dir;
    LogCapture m_log;
};

// Each completion raises the stored count by one and logs it. Once
// isNeedToUpdatePrecessCompleteCountKey is set, processCompleted returns the stored count
// unchanged and logs nothing.
TEST_F(ReviewPromptTest, CountingLogsEachCompletionUntilAPromptWasRequested) {
    auto app = launch(QStringLiteral("0.1.0"));
    EXPECT_EQ(app->prompt.processCompleted(), 1);
    EXPECT_EQ(app->prompt.processCompleted(), 2);
    EXPECT_EQ(app->manager.integer(DefaultManager::processCompletedCountKey), 2);
    EXPECT_EQ(m_log.messages(storeCategory),
              (QStringList{QStringLiteral("Process completed 1 time(s)"),
                           QStringLiteral("Process completed 2 time(s)")}));

    app->manager.set(DefaultManager::isNeedToUpdatePrecessCompleteCountKey, true);
    m_log.clear();
    EXPECT_EQ(app->prompt.processCompleted(), 2);
    EXPECT_EQ(app->manager.integer(DefaultManager::processCompletedCountKey), 2);
    EXPECT_TRUE(m_log.messages(storeCategory).isEmpty());
}

TEST_F(ReviewPromptTest, PromptIsRequestedOncePerVersion) {
    {
        auto app = launch(QStringLiteral("0.1.0"));
        // The first request counts one completion and starts the delay; the prompt stays pending
        // until the timer fires.
        app->prompt.requestReview();
        EXPECT_TRUE(app->prompt.isPromptPending());
        // Nothing is shown before the delay; a second request meanwhile is turned down.
        EXPECT_EQ(app->requested.count(), 0);
        app->prompt.requestReview();
        // After the delay the signal fires once, the version is recorded as prompted and the
        // counter is stopped. The log order shows the second request was refused before the prompt
        // was shown.
        ASSERT_TRUE(app->requested.wait(5000));
        EXPECT_FALSE(app->prompt.isPromptPending());
        EXPECT_EQ(app->manager.string(DefaultManager::lastVersionPromptedForReviewKey),
                  QStringLiteral("0.1.0"));
        EXPECT_TRUE(app->manager.flag(DefaultManager::isNeedToUpdatePrecessCompleteCountKey));
        EXPECT_EQ(
            m_log.messages(storeCategory),
            (QStringList{QStringLiteral("Process completed 1 time(s)"), notAccepted, showReview}));

        // A third request in the same launch is refused because this version was already prompted.
        app->prompt.requestReview();
        ASSERT_TRUE(test::waitPastTimers(2 * shortDelay));
        EXPECT_EQ(app->requested.count(), 1);
    }
    {
        // The next launch of the same version stays quiet.
        m_log.clear();
        auto app = launch(QStringLiteral("0.1.0"));
        app->prompt.requestReview();
        ASSERT_TRUE(test::waitPastTimers(2 * shortDelay));
        EXPECT_EQ(app->requested.count(), 0);
        EXPECT_EQ(m_log.messages(storeCategory), QStringList{notAccepted});
        // The refused request counted no further completion, so the stored count is still 1.
        EXPECT_EQ(app->manager.integer(DefaultManager::processCompletedCountKey), 1);
    }
    {
        // A new version asks once more, with the counter still stopped.
        m_log.clear();
        auto app = launch(QStringLiteral("0.2.0"));
        app->prompt.requestReview();
        ASSERT_TRUE(app->requested.wait(5000));
        app->prompt.requestReview();
        ASSERT_TRUE(test::waitPastTimers(2 * shortDelay));
        EXPECT_EQ(app->requested.count(), 1);
        // No completion is logged because the counter stays stopped. The prompt is shown for the
        // new version, and a further request is then refused.
        EXPECT_EQ(m_log.messages(storeCategory), (QStringList{showReview, notAccepted}));
        EXPECT_EQ(app->manager.string(DefaultManager::lastVersionPromptedForReviewKey),
                  QStringLiteral("0.2.0"));
    }
}

TEST_F(ReviewPromptTest, NoPromptBeforeATaskCompleted) {
    // The counter stopped before anything completed, so a request cannot count one.
    auto app = launch(QStringLiteral("0.1.0"));
    app->manager.set(DefaultManager::isNeedToUpdatePrecessCompleteCountKey, true);
    app->prompt.requestReview();
    ASSERT_TRUE(test::waitPastTimers(2 * shortDelay));
    EXPECT_EQ(app->requested.count(), 0);
    EXPECT_FALSE(app->prompt.isPromptPending());
    EXPECT_EQ(m_log.messages(storeCategory), QStringList{notAccepted});
    // A refused request records no prompted version.
    EXPECT_EQ(app->manager.string(DefaultManager::lastVersionPromptedForReviewKey), std::nullopt);
}

TEST_F(ReviewPromptTest, PromptIsDroppedWithItsOwner) {
    auto app = launch(QStringLiteral("0.1.0"));
    app->prompt.requestReview();
    const QString path = app->defaults.filePath();
    // Destroying the launch destroys the prompt, and its pending timer does not fire afterwards.
    app.reset();
    ASSERT_TRUE(test::waitPastTimers(2 * shortDelay));
    // Quitting before the delay leaves the version unprompted, so the next launch asks again.
    UserDefaults defaults(path);
    EXPECT_EQ(defaults.stringValue(DefaultManager::lastVersionPromptedForReviewKey), std::nullopt);
    EXPECT_FALSE(m_log.messages(storeCategory).contains(showReview));
}

TEST_F(ReviewPromptTest, VersionCheckReportsAndRecordsChanges) {
    auto first = launch(QStringLiteral("0.1.0"));
    // With no version stored yet, the first check reports a change and records 0.1.0, so a second
    // check in the same launch reports none.
    EXPECT_TRUE(first->prompt.checkVersionChanged());
    EXPECT_FALSE(first->prompt.checkVersionChanged());
    first.reset();

    auto same = launch(QStringLiteral("0.1.0"));
    EXPECT_FALSE(same->prompt.checkVersionChanged());
    same.reset();

    auto upgraded = launch(QStringLiteral("0.2.0"));
    // A different version counts as a change and replaces the stored one.
    EXPECT_TRUE(upgraded->prompt.checkVersionChanged());
    EXPECT_EQ(upgraded->manager.string(DefaultManager::oldVersionKey), QStringLiteral("0.2.0"));
    EXPECT_FALSE(upgraded->prompt.checkVersionChanged());
}

} // namespace
} // namespace tonewell
