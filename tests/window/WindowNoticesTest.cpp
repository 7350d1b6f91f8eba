#include "WindowFixture.h"

#include <QFileInfo>

namespace tonewell {
namespace {

/// The window started on a home folder whose settings file and library cannot be read.
class BrokenHomeTest : public test::WindowTest {
protected:
    void SetUp() override {
        QProcessEnvironment env;
        env.insert(QStringLiteral("TONEWELL_HOME"), home.path());
        const AppPaths paths = AppPaths::fromEnvironment(env);
        QDir().mkpath(paths.dataDir);
        QDir().mkpath(QFileInfo(paths.defaultsFile()).path());
        QFile settings(paths.defaultsFile());
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("not a property list");
        settings.close();
        // A folder where the library's file should be: SQLite cannot open it.
        QDir().mkpath(paths.dataDir + QStringLiteral("/Tunebay-Migrated.sqlite"));
        WindowTest::SetUp();
    }
};

TEST_F(BrokenHomeTest, TheWindowSaysWhatCouldNotBeReadAndStillRuns) {
    ASSERT_EQ(app->notices().size(), 2);
    QQuickItem* text = item("alertText");
    ASSERT_TRUE(text);
    ASSERT_TRUE(test::waitUntil([&] { return text->isVisible(); }, 5000));
    EXPECT_TRUE(text->property("text").toString().startsWith(u"Your settings could not be read"))
        << text->property("text").toString().toStdString();
    ASSERT_TRUE(opened("alert"));
    grab(QStringLiteral("notice-phone"));
    click("alertOk");
    // The second notice follows the first.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return text->isVisible() && text->property("text").toString().startsWith(
                                            u"Your library could not be opened");
        },
        5000));
    click("alertOk");
    ASSERT_TRUE(test::waitUntil([&] { return !text->isVisible(); }, 5000));

    // Still a player: a song plays and the tabs answer.
    playTone(QStringLiteral("song.wav"));
    EXPECT_TRUE(test::waitUntil([&] { return app->player().isPlaying(); }, 5000));
    window->setProperty("currentTab", 1);
    EXPECT_TRUE(test::waitUntil([&] { return item("playlistsPage")->isVisible(); }, 5000));
}

} // namespace
} // namespace tonewell
