#include "support/PtyProcess.h"
#include "support/TestAudio.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

// On a terminal the command is the tab itself: the folder's rows, redrawn as the folder changes.
TEST(DownloadsTerminalTest, RowsFollowTheMusicFolderUntilQQuits) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString music = home.filePath(QStringLiteral("data/Documents/Music"));
    ASSERT_TRUE(QDir().mkpath(music));
    const auto song = [](const QString& path) {
        test::writeWav(path, {44100, 2}, test::sine({44100, 2}, 1.0, 440, 0.2));
    };
    song(music + QStringLiteral("/first.wav"));

    test::PtyProcess downloads(home.path(), {QStringLiteral("downloads")});
    ASSERT_TRUE(downloads.started());
    ASSERT_TRUE(downloads.waitFor("first.wav", 20000)) << downloads.output().toStdString();
    ASSERT_TRUE(downloads.waitFor("q quits", 5000)) << downloads.output().toStdString();

    // Written elsewhere and moved in, as an import lands, so no half-written file is seen.
    song(home.filePath(QStringLiteral("second.wav")));
    ASSERT_TRUE(QFile::rename(home.filePath(QStringLiteral("second.wav")),
                              music + QStringLiteral("/second.wav")));
    EXPECT_TRUE(downloads.waitFor("second.wav", 20000)) << downloads.output().toStdString();

    downloads.type("q");
    EXPECT_EQ(downloads.waitForExit(10000), 0) << downloads.output().toStdString();
}

} // namespace
} // namespace tonewell
