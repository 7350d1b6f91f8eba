#pragma once

#include "app/AppPaths.h"
#include "app/Application.h"
#include "engine/AudioManager.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/output/AudioOutput.h"
#include "platform/defaults/UserDefaults.h"
#include "playback/PlayerBridge.h"
#include "playback/PlayerPage.h"
#include "store/DefaultManager.h"
#include "store/DirectoryManager.h"
#include "store/LibraryStore.h"
#include "support/TestAudio.h"
#include "ui/BassBoosterView.h"
#include "ui/EqualizerView.h"
#include "ui/PlayerEffectsController.h"
#include "ui/QueueScreen.h"
#include "window/WindowContext.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <set>
#include <string_view>

namespace tonewell::test {

/// The window as a user starts it, on a fresh home folder and the null output.
class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment env;
        env.insert(QStringLiteral("TONEWELL_HOME"), home.path());
        app = std::make_unique<Application>(AppPaths::fromEnvironment(env));
        app->launch();
        std::string error;
        app->startPlayer(createAudioOutput("null", nullptr, &error));
        // The introduction has its own test; the others start at the tabs.
        app->defaultManager().set(DefaultManager::introFinishedKey, QVariant(true));
        context = std::make_unique<WindowContext>(*app);
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->load(WindowContext::mainUrl());
        ASSERT_EQ(engine->rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().front());
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    void TearDown() override {
        engine.reset();
        context.reset();
        app.reset();
    }

    /// The item named `name`, looked up in the visual tree too: items a Repeater or a view
    /// makes, and the contents of popups, are not QObject children of the window.
    QQuickItem* item(const char* name) {
        const QString wanted = QString::fromLatin1(name);
        QQuickItem* found = window->findChild<QQuickItem*>(wanted);
        if (!found)
            found = findItem(window->contentItem(), wanted);
        EXPECT_TRUE(found) << "no item named " << name;
        return found;
    }

    static QQuickItem* findItem(QQuickItem* root, const QString& name) {
        if (root->objectName() == name)
            return root;
        for (QQuickItem* child : root->childItems())
            if (QQuickItem* found = findItem(child, name))
                return found;
        return nullptr;
    }

    /// Waits until the sheet (a popup) named `name` has opened.
    bool opened(const char* name) {
        auto* sheet = window->findChild<QObject*>(QString::fromLatin1(name));
        return sheet && test::waitUntil([&] { return sheet->property("opened").toBool(); }, 5000);
    }

    void click(const char* name) {
        QQuickItem* target = item(name);
        ASSERT_TRUE(target);
        ASSERT_TRUE(target->isVisible()) << name << " is hidden";
        const QPointF centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    }

    /// Plays a generated tone as the downloads list would.
    TrackRef playTone(const QString& name) {
        const QString path = home.filePath(name);
        test::writeWav(path, {44100, 2}, test::sine({44100, 2}, 5.0, 440, 0.2));
        auto track =
            std::make_shared<Track>(name, QStringLiteral("Test Artist"), std::nullopt,
                                    QStringLiteral("00:00"), std::nullopt, std::nullopt,
                                    QUrl::fromLocalFile(path), std::nullopt, std::nullopt, false);
        app->playerBridge().setGlobalTracksArray({track});
        app->player().playTrack(track, true, true);
        return track;
    }

    /// The window's pixels; fails the test on a blank or one-colour frame.
    QImage grab(const QString& name) {
        QImage image = window->grabWindow();
        EXPECT_FALSE(image.isNull());
        std::set<QRgb> colours;
        for (int y = 0; y < image.height() && colours.size() < 16; y += 7)
            for (int x = 0; x < image.width() && colours.size() < 16; x += 7)
                colours.insert(image.pixel(x, y));
        EXPECT_GE(colours.size(), 16u) << name.toStdString() << " looks blank";
        // Kept for the README when asked for.
        if (const QString dir = qEnvironmentVariable("TONEWELL_SCREENSHOT_DIR"); !dir.isEmpty())
            image.save(dir + u'/' + name + QStringLiteral(".png"));
        return image;
    }

    QTemporaryDir home;
    std::unique_ptr<Application> app;
    std::unique_ptr<WindowContext> context;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
};

} // namespace tonewell::test
