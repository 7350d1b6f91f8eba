/*
 * Builds the playback stack that the session tests drive. A temporary directory holds the
 * user-defaults file, and a DefaultManager and a PlayerPage on the counting engine and queue sit
 * on top of it. PlayerSessionRules then joins the page and engine to the scripted session,
 * NowPlaying and RemoteCommands. Each name the rules post is recorded in posted and then
 * dispatched, so tests see both the notification and its effect. Members are declared in
 * dependency order, so rules and page are destroyed before the objects they hold references to.
 */
#pragma once

#include "platform/defaults/UserDefaults.h"
#include "platform/session/NowPlaying.h"
#include "platform/session/RemoteCommands.h"
#include "platform/session/ScriptedAudioSession.h"
#include "playback/PlayQueue.h"
#include "playback/PlayerPage.h"
#include "playback/PlayerSessionRules.h"
#include "store/DefaultManager.h"
#include "support/FakeEngine.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace tonewell::test {

/// The scripted engine, counting the times it lets go of its output.
class RouteEngine : public FakeEngine {
public:
    // Only counts, without calling the base. resumePlayback still runs the base behaviour before
    // counting.
    void stopEngine() override { ++stops; }
    void resumePlayback() override {
        FakeEngine::resumePlayback();
        ++resumes;
    }
    int stops = 0;
    int resumes = 0;
};

/// A music page on the scripted engine with its session rules on a scripted session; the
/// notifications the rules post are kept, and "FORCE_PLAY" and the "REMOTE_" ones are handled as
/// the application does.
class SessionFixture : public testing::Test {
protected:
    // A test may call SetUp again to get a fresh page and rules. The engine, queue, session,
    // nowPlaying and commands members are kept across that call, not rebuilt.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.plist")));
        manager = std::make_unique<DefaultManager>(*defaults);
        page = std::make_unique<PlayerPage>(engine, queue, *manager, nullptr, nullptr, nullptr);
        // FORCE_PLAY calls back into the rules themselves, and each REMOTE_ name maps onto the
        // page action a button would trigger. Any other name is only recorded.
        rules = std::make_unique<PlayerSessionRules>(*page, engine, session, nowPlaying, commands,
                                                     [this](const QString& name) {
                                                         posted << name;
                                                         if (name == u"FORCE_PLAY")
                                                             rules->playPauseForAudioInterrupt();
                                                         else if (name == u"REMOTE_PLAY")
                                                             page->playerPauseToPlay();
                                                         else if (name == u"REMOTE_PAUSE")
                                                             page->playerPlayToPause();
                                                         else if (name == u"REMOTE_NEXT")
                                                             page->btnNextAction();
                                                         else if (name == u"REMOTE_PREV")
                                                             page->btnPreviousAction();
                                                     });
        // The engine counts frames, so the position in seconds is frames divided by kRate; for
        // example, 30 * kRate frames gives 30.0.
        nowPlaying.setPositionSource(
            [this] { return double(engine.currentPosition()) / FakeEngine::kRate; });
    }

    // An empty title becomes a track without a title, which NowPlaying shows as "-". The file URL
    // is /music/ plus the title, so tracks with different titles point at different files.
    static TrackRef track(const QString& title, std::optional<QString> artist = std::nullopt,
                          std::optional<QString> album = std::nullopt) {
        return std::make_shared<Track>(title.isEmpty() ? std::nullopt : std::optional(title),
                                       std::move(artist), std::move(album), QStringLiteral("00:00"),
                                       std::nullopt, std::nullopt,
                                       QUrl::fromLocalFile(QStringLiteral("/music/") + title),
                                       std::nullopt, std::nullopt, false);
    }

    /// Hands `list` over and plays its entry `index`, as a list screen does.
    void start(const QList<TrackRef>& list, int index = 0) {
        // The queue's list is set before playTrack so that the next and previous actions can find
        // the neighbouring entries.
        queue.globalTracksArray = list;
        page->playTrack(list[index], true, true);
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<DefaultManager> manager;
    RouteEngine engine;
    PlayQueue queue;
    ScriptedAudioSession session;
    NowPlaying nowPlaying;
    RemoteCommands commands;
    std::unique_ptr<PlayerPage> page;
    std::unique_ptr<PlayerSessionRules> rules;
    // Names posted by the rules, in order; the interruption test clears it after its second SetUp.
    QStringList posted;
};

} // namespace tonewell::test
