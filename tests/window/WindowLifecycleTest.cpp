#include "window/WindowLifecycle.h"

#include "WindowFixture.h"
#include "store/DataCache.h"
#include "ui/BassBoosterView.h"

#include <QDateTime>
#include <QDirIterator>

namespace tonewell {
namespace {

using test::WindowTest;

TEST_F(WindowTest, ClosingTheWindowStopsPlaybackAndWritesTheSettingsAtOnce) {
    WindowLifecycle lifecycle(*app, *window);
    playTone(QStringLiteral("song.wav"));
    ASSERT_TRUE(test::waitUntil([&] { return app->player().isPlaying(); }, 5000));
    // Settings written in batches would otherwise wait for the next interval.
    app->userDefaults().setWriteInterval(std::chrono::hours(1));
    // The bass slider stores each move of a drag; the file gets them in batches.
    app->effects().bassBooster().setActive(true);
    app->effects().bassBooster().setLevel(11.0f);
    ASSERT_TRUE(app->userDefaults().hasUnsavedChanges());

    window->close();

    EXPECT_FALSE(app->player().isPlaying());
    UserDefaults file(app->paths().defaultsFile());
    EXPECT_FLOAT_EQ(DefaultManager(file).bassBoostValue(), 11.0f);
}

TEST_F(WindowTest, MinimisingTheWindowCleansTheExpiredAnswers) {
    WindowLifecycle lifecycle(*app, *window);
    // An answer cached as the cache writes them, then made a year old.
    {
        DataCache cache(DataCache::defaultName, app->paths().cacheDir);
        cache.storeData(QStringLiteral("https://example.invalid/old"), QByteArray("old answer"));
    }
    const auto cachedFiles = [&] {
        QStringList files;
        for (QDirIterator it(app->paths().cacheDir, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();)
            files << it.next();
        return files;
    };
    ASSERT_EQ(cachedFiles().size(), 1);
    QFile old(cachedFiles().front());
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTimeUtc().addYears(-1),
                                QFileDevice::FileModificationTime));
    old.close();

    window->showMinimized();

    EXPECT_TRUE(test::waitUntil([&] { return cachedFiles().isEmpty(); }, 5000));
}

} // namespace
} // namespace tonewell
