/*
 * Drives PlayerPage against a real AudioManager on the null audio output, with WAV files written
 * into a temporary music folder, so loads, durations and end-of-file reports come from the engine.
 * The fixture shares one PlayQueue, DefaultManager, LibraryStore and engine with the page. Tests
 * hand a list to the queue and call playTrack() as list screens do, then press the page's buttons,
 * report engine events through its delegate methods, or wait for the engine to reach the end of
 * short files. Asynchronous continuations are awaited with waitUntil and spies on trackStarted and
 * passFinished. A last test covers PlayerBridge, which routes downloads and source changes to the
 * same queue and page.
 */
#include "playback/PlayerPage.h"

#include "engine/AudioManager.h"
#include "engine/EffectBands.h"
#include "engine/EngineListeners.h"
#include "platform/audio/output/AudioOutput.h"
#include "platform/defaults/UserDefaults.h"
#include "playback/PlayQueue.h"
#include "playback/PlayerBridge.h"
#include "store/DefaultManager.h"
#include "store/DirectoryManager.h"
#include "store/LibraryStore.h"
#include "store/ReviewPrompt.h"
#include "support/TestAudio.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

using test::waitUntil;

class PlayerPageTest : public testing::Test {
protected:
    // Builds each dependency inside the temporary directory in order: settings file, the manager
    // over it, the documents tree with its music folder, the store, then the engine; the page
    // comes last because it takes references to all of them.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.plist")));
        manager = std::make_unique<DefaultManager>(*defaults);
        directories = std::make_unique<DirectoryManager>(dir.filePath(QStringLiteral("Documents")));
        musicFolder = directories->ensureMusicFolder();
        store = std::make_unique<LibraryStore>(dir.filePath(QStringLiteral("store.sqlite")),
                                               directories.get());
        std::string notice, error;
        // The "null" output lets the engine run without a sound device; `error` receives the
        // factory's message and explains a failed ASSERT.
        auto device = createAudioOutput("null", &notice, &error);
        ASSERT_TRUE(device) << error;
        engine = std::make_unique<AudioManager>(EffectBands::numberOfEqualizerBands,
                                                std::move(device), *manager, listeners);
        makePlayer();
    }

    // The page goes first, ahead of the engine, store and manager it refers to.
    void TearDown() override { player.reset(); }

    void makePlayer(PlayQueue::RandomSource random = {}) {
        // Releasing the old page before building the new one keeps two pages from sharing the
        // engine and queue; a rebuilt page picks up the settings currently held by the manager.
        player.reset();
        // nullptr fills the review prompt slot; only the first test builds a page with one.
        player = std::make_unique<PlayerPage>(*engine, queue, *manager, store.get(),
                                              directories.get(), nullptr, std::move(random));
    }

    /// A WAV file in the music folder and its file-backed track (found by title at play time).
    TrackRef fileTrack(const QString& name, double seconds = 10) {
        const AudioFormat format{44100, 2};
        // A 44.1 kHz stereo 440 Hz sine at quarter amplitude lasting `seconds`, so totalTime()
        // equals `seconds`, e.g. 3.0 for the 3-second files.
        test::writeWav(QDir(musicFolder).filePath(name), format,
                       test::sine(format, seconds, 440, 0.25));
        // The file name doubles as the title because the page finds the file by title in the music
        // folder.
        return track(name, PlayerSourceStatus::file);
    }

    static TrackRef track(const QString& title, std::optional<PlayerSourceStatus> source,
                          std::optional<QUrl> url = std::nullopt,
                          std::optional<AssetKind> asset = std::nullopt) {
        return std::make_shared<Track>(title, std::nullopt, std::nullopt, QStringLiteral("00:00"),
                                       std::nullopt, std::nullopt, std::move(url), source, asset,
                                       false);
    }

    QList<TrackRef> fileTracks(int n, double seconds = 10) {
        QList<TrackRef> list;
        for (int i = 1; i <= n; ++i)
            list.append(fileTrack(QStringLiteral("t%1.wav").arg(i), seconds));
        return list;
    }

    /// Hands `list` over and plays its entry `index`, as every list screen does.
    void start(const QList<TrackRef>& list, int index) {
        queue.globalTracksArray = list;
        // Both flags true, as in the queue test's started(): the list is rotated to begin at
        // `index` and a new pass starts.
        player->playTrack(list[index], true, true);
    }

    // Only the file name is compared, since the full path lies under the temporary directory.
    QString playingFile() const { return QFileInfo(engine->audioFilePath()).fileName(); }

    /// Reports the end of the track as the engine does and waits for the next start.
    void finishTrack(const TrackRef& expectedNext) {
        // The spy exists before the report, so a start emitted during or after the call is caught.
        QSignalSpy started(player.get(), &PlayerPage::trackStarted);
        player->audioManagerDidFinish(QStringLiteral("00:00"), QStringLiteral("00:10"));
        // The next start arrives asynchronously, hence the wait of up to 2 s; exactly one start
        // shows the report moved on once.
        ASSERT_TRUE(waitUntil([&] { return started.count() > 0; }, 2000));
        EXPECT_EQ(started.count(), 1);
        EXPECT_EQ(player->currentTrack(), expectedNext);
    }

    QTemporaryDir dir;
    EngineListeners listeners;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<DefaultManager> manager;
    std::unique_ptr<DirectoryManager> directories;
    QString musicFolder;
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<AudioManager> engine;
    PlayQueue queue;
    std::unique_ptr<PlayerPage> player;
};

TEST_F(PlayerPageTest, StartingAListRotatesItPlaysTheFileAndOpensThePage) {
    ReviewPrompt review(*manager, QStringLiteral("1.0"), std::chrono::milliseconds(0));
    // Replaces the fixture's page with one that holds the review prompt, on the same engine and
    // queue.
    player = std::make_unique<PlayerPage>(*engine, queue, *manager, store.get(), directories.get(),
                                          &review);
    QSignalSpy reviewSpy(&review, &ReviewPrompt::reviewPromptRequested);
    QSignalSpy started(player.get(), &PlayerPage::trackStarted);
    const QList<TrackRef> list = fileTracks(5, 3);

    // Index 2 puts t3 first: the rotation is t3, t4, t5, t1, t2.
    start(list, 2);

    EXPECT_EQ(queue.globalTracksArray,
              (QList<TrackRef>{list[2], list[3], list[4], list[0], list[1]}));
    EXPECT_EQ(queue.upcomingCount, 5);
    EXPECT_EQ(player->currentTrack(), list[2]);
    EXPECT_EQ(player->pageStatus(), PlayerPageStatus::full);
    EXPECT_EQ(playingFile(), QStringLiteral("t3.wav"));
    EXPECT_TRUE(player->isPlaying());
    // The page reads the duration of the 3-second file.
    EXPECT_EQ(player->totalTime(), 3.0);
    EXPECT_EQ(engine->delegate(), player.get());
    ASSERT_EQ(started.count(), 1);
    // The signal's first argument carries the started TrackRef.
    EXPECT_EQ(started[0][0].value<TrackRef>(), list[2]);
    // The review request waits half a second after the start.
    EXPECT_EQ(reviewSpy.count(), 0);
    EXPECT_TRUE(waitUntil([&] { return reviewSpy.count() == 1; }, 2000));

    EXPECT_FALSE(player->isPreviousEnabled());
    // Previous is disabled at the start of a pass, so the press leaves t3 playing.
    player->btnPreviousAction();
    EXPECT_EQ(player->currentTrack(), list[2]);

    player->btnNextAction();
    EXPECT_EQ(queue.globalTracksArray,
              (QList<TrackRef>{list[3], list[4], list[0], list[1], list[2]}));
    EXPECT_EQ(queue.upcomingCount, 4);
    EXPECT_EQ(playingFile(), QStringLiteral("t4.wav"));
    EXPECT_TRUE(player->isNextEnabled());
    EXPECT_TRUE(player->isPreviousEnabled());

    // One step back reloads t3's file, not just the current track.
    player->btnPreviousAction();
    EXPECT_EQ(player->currentTrack(), list[2]);
    EXPECT_EQ(playingFile(), QStringLiteral("t3.wav"));
}

TEST_F(PlayerPageTest, ShuffleDrawsFromThePassStillToCome) {
    std::vector<std::pair<int, int>> ranges;
    // Records each range offered and always returns its top, so the choice is predictable.
    makePlayer([&](int low, int high) {
        ranges.emplace_back(low, high);
        return high;
    });
    // Shuffle is switched on before the start so that the first next draws.
    player->btnShuffleAction();
    const QList<TrackRef> list = fileTracks(4, 3);
    start(list, 0);

    player->btnNextAction();
    ASSERT_EQ(ranges.size(), 1u);
    // Four tracks with the current moved out leave three positions, 0 to 2.
    EXPECT_EQ(ranges[0], std::make_pair(0, 2));
    // After the move the positions 0 … 2 hold t2, t3, t4: the draw never reaches t1.
    EXPECT_EQ(player->currentTrack(), list[3]);
}

TEST_F(PlayerPageTest, RepeatOneAndRepeatAllAtTheEndOfATrack) {
    const QList<TrackRef> list = fileTracks(3, 3);
    struct Case {
        int presses; // repeat button presses from off
        int expectedTrack;
    };
    // Two presses (repeat one) replay t1 and keep 3 upcoming; one press (repeat all) moves to t2
    // with 2 left.
    for (const Case c : {Case{2, 0}, Case{1, 1}}) {
        SCOPED_TRACE(c.presses);
        makePlayer();
        // Each press is saved to the manager, so a rebuilt page starts from the previous
        // iteration's mode and is first pressed back to 0.
        while (player->repeatMode() != 0)
            player->btnRepeateAction();
        for (int i = 0; i < c.presses; ++i)
            player->btnRepeateAction();
        start(list, 0);
        // A simulated end avoids waiting for three seconds of audio.
        finishTrack(list[c.expectedTrack]);

        EXPECT_EQ(playingFile(), QStringLiteral("t%1.wav").arg(c.expectedTrack + 1));
        EXPECT_TRUE(player->isPlaying());
        EXPECT_EQ(queue.upcomingCount, c.presses == 2 ? 3 : 2);
    }
}

TEST_F(PlayerPageTest, RepeatAllMovesOnWhenTheEngineReachesTheEnd) {
    player->btnRepeateAction();
    // One press from off gives mode 1, repeat all.
    ASSERT_EQ(player->repeatMode(), 1);
    const QList<TrackRef> list = fileTracks(2, 1);
    // One-second files, so the engine reaches each end by itself within the 5 s waits.
    start(list, 0);
    // Capture starts after the start, so only the lines from end handling are seen.
    test::LogCapture log;

    ASSERT_TRUE(waitUntil([&] { return player->currentTrack() == list[1]; }, 5000));
    EXPECT_EQ(playingFile(), QStringLiteral("t2.wav"));
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(engine->isTapConnected()); // the engine's end-of-file tidy-up came first
    EXPECT_TRUE(log.contains(QStringLiteral("Notification - itemDidFinishPlaying")));
    // Track shorter than the guard's five seconds end too: the list goes round.
    ASSERT_TRUE(waitUntil([&] { return player->currentTrack() == list[0]; }, 5000));
    EXPECT_TRUE(player->isPlaying());
    // No end report was ignored on the way round; each natural end moved on.
    EXPECT_FALSE(log.contains(QStringLiteral("Notification - itemDidFinishPlaying - Return")));
}

TEST_F(PlayerPageTest, RepeatOffPlaysAPassOfShortTracksAndCountsEachStartOnce) {
    // Repeat is off in a fresh settings file; three one-second files play a whole pass in real
    // time, hence the 10 s allowance.
    const QList<TrackRef> list = fileTracks(3, 1);
    QSignalSpy started(player.get(), &PlayerPage::trackStarted);
    QSignalSpy finished(player.get(), &PlayerPage::passFinished);
    start(list, 0);

    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 10000))
        << "stopped at " << player->currentTrack()->title->toStdString();
    EXPECT_EQ(player->currentTrack(), list[0]);
    // At the end of the pass the page cues the first track again but leaves it paused.
    EXPECT_FALSE(engine->isPlaying());
    // The first track waits paused: it has not started again yet.
    QStringList starts;
    for (const QList<QVariant>& args : started)
        starts << args[0].value<TrackRef>()->title.value_or(QString());
    // Three starts only: cueing t1 again did not count as a start.
    EXPECT_EQ(starts.join(u' ').toStdString(), "t1.wav t2.wav t3.wav");

    // The first resume after the pass counts as t1's start.
    player->btnPlayPauseAction();
    EXPECT_TRUE(engine->isPlaying());
    ASSERT_EQ(started.count(), 4);
    EXPECT_EQ(started[3][0].value<TrackRef>(), list[0]);
    // A pause then a resume in the middle of t1.
    player->btnPlayPauseAction();
    player->btnPlayPauseAction();
    EXPECT_EQ(started.count(), 4) << "a resume in the middle of a track is no new start";
}

TEST_F(PlayerPageTest, RepeatOffPlaysOnAndPausesAtTheFirstTrackAfterThePass) {
    const QList<TrackRef> list = fileTracks(3, 3);
    start(list, 0);

    // Simulated ends on 3-second files, so nothing waits for the audio.
    finishTrack(list[1]);
    EXPECT_TRUE(player->isPlaying());

    finishTrack(list[2]);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(queue.upcomingCount, 1);

    QSignalSpy finished(player.get(), &PlayerPage::passFinished);
    // The end of t3, the last track of the pass, wraps to the first.
    player->audioManagerDidFinish(QStringLiteral("00:00"), QStringLiteral("00:03"));
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 2000));
    EXPECT_EQ(player->currentTrack(), list[0]);
    // Three moves bring the rotation back to the original order.
    EXPECT_EQ(queue.globalTracksArray, list);
    EXPECT_EQ(queue.upcomingCount, 3);
    EXPECT_EQ(playingFile(), QStringLiteral("t1.wav"));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(engine->isPlaying());
    // lastPlayerAction() holds the page's last play command as text.
    EXPECT_EQ(player->lastPlayerAction(), QStringLiteral("PAUSE"));

    player->btnPlayPauseAction();
    EXPECT_TRUE(engine->isPlaying());
    EXPECT_EQ(player->lastPlayerAction(), QStringLiteral("PLAY"));
}

TEST_F(PlayerPageTest, ASecondEndReportOfTheSameTrackIsIgnored) {
    // Ten-second files, so the engine does not reach an end on its own during the test.
    const QList<TrackRef> list = fileTracks(3, 10);
    start(list, 0);
    test::LogCapture log;
    QSignalSpy started(player.get(), &PlayerPage::trackStarted);

    player->audioManagerDidFinish(QStringLiteral("00:00"), QStringLiteral("00:10"));
    EXPECT_TRUE(log.contains(QStringLiteral("Notification - itemDidFinishPlaying")));
    EXPECT_TRUE(player->didItemFinishedPlayingCalledRecently());
    // A second identical report while the guard holds is logged with "- Return" and does not move
    // on again.
    player->audioManagerDidFinish(QStringLiteral("00:00"), QStringLiteral("00:10"));
    EXPECT_TRUE(log.contains(QStringLiteral("Notification - itemDidFinishPlaying - Return")));

    // While the same track plays, a position report below five seconds keeps the guard; one
    // above clears it.
    engine->seekTo(2);
    player->audioManagerDidUpdateTime(QStringLiteral("00:02"), QStringLiteral("00:08"));
    EXPECT_TRUE(player->didItemFinishedPlayingCalledRecently());
    EXPECT_EQ(player->currentTime(), 2.0);
    EXPECT_EQ(player->elapsedText(), QStringLiteral("00:02"));
    // The remaining time is shown with a leading minus.
    EXPECT_EQ(player->remainingText(), QStringLiteral("-00:08"));
    engine->seekTo(6);
    player->audioManagerDidUpdateTime(QStringLiteral("00:06"), QStringLiteral("00:04"));
    EXPECT_FALSE(player->didItemFinishedPlayingCalledRecently());

    // Queued after the continuations of both reports: once it has run, they have too.
    bool drained = false;
    // A queued call on the page runs after the calls queued on it before, so its flag proves both
    // report continuations have run.
    QMetaObject::invokeMethod(
        player.get(), [&drained] { drained = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return drained; }, 2000));
    ASSERT_EQ(started.count(), 1) << "the ignored report moved on too";
    EXPECT_EQ(player->currentTrack(), list[1]);
    // The next track's own end counts at once, however early it comes.
    EXPECT_FALSE(player->didItemFinishedPlayingCalledRecently());
    // The guard is already clear, so an immediate end report on t2 moves on to t3.
    finishTrack(list[2]);
}

TEST_F(PlayerPageTest, PositionReportsWaitWhileTheUserDragsTheSlider) {
    const QList<TrackRef> list = fileTracks(1, 10);
    start(list, 0);
    // While the slider is held, the report at 3 s leaves currentTime() at 0.
    player->setSeeking(true);
    engine->seekTo(3);
    player->audioManagerDidUpdateTime(QStringLiteral("00:03"), QStringLiteral("00:07"));
    EXPECT_EQ(player->currentTime(), 0.0);

    player->seekTo(7);
    EXPECT_EQ(player->currentTime(), 7.0);
    // The engine's position in samples divided by its sample rate lands within 0.01 s of 7.
    EXPECT_NEAR(double(engine->currentPosition()) / engine->audioSampleRate(), 7.0, 0.01);
    // The report that follows the seek is reflected in elapsedText().
    player->audioManagerDidUpdateTime(QStringLiteral("00:07"), QStringLiteral("00:03"));
    EXPECT_EQ(player->elapsedText(), QStringLiteral("00:07"));
}

TEST_F(PlayerPageTest, AFileBackedTrackWithoutItsFileLoadsNothing) {
    const TrackRef missing = track(QStringLiteral("gone.wav"), PlayerSourceStatus::file);
    const TrackRef present = fileTrack(QStringLiteral("here.wav"));
    // gone.wav is never written, so the first track has no file.
    start({missing, present}, 0);

    EXPECT_EQ(player->currentTrack(), missing);
    EXPECT_EQ(player->totalTime(), 0.0);
    // Nothing is loaded, totalTime() stays 0 and nothing plays, yet next still moves on.
    EXPECT_FALSE(engine->hasAudioFile());
    EXPECT_FALSE(player->isPlaying());

    player->btnNextAction();
    EXPECT_EQ(player->currentTrack(), present);
    EXPECT_EQ(playingFile(), QStringLiteral("here.wav"));
}

TEST_F(PlayerPageTest, ANonAudioFileIsLoggedByTheEngineAndNextMovesOn) {
    const TrackRef first = fileTrack(QStringLiteral("a.wav"));
    // Plain text under an audio extension, so the engine tries and fails to read it.
    QFile text(QDir(musicFolder).filePath(QStringLiteral("notes.mp3")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not audio\n");
    text.close();
    const TrackRef broken = track(QStringLiteral("notes.mp3"), PlayerSourceStatus::file);
    const TrackRef last = fileTrack(QStringLiteral("c.wav"));
    start({first, broken, last}, 0);
    // Capture starts after the start, so only lines from loading the broken file are checked.
    test::LogCapture log;

    player->btnNextAction();
    EXPECT_EQ(player->currentTrack(), broken);
    const QStringList lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("Error reading the audio file: "));
    })) << lines.join(u'\n').toStdString();

    // Next from the unreadable track goes on and plays c.wav.
    player->btnNextAction();
    EXPECT_EQ(player->currentTrack(), last);
    EXPECT_EQ(playingFile(), QStringLiteral("c.wav"));
    EXPECT_TRUE(player->isPlaying());
}

TEST_F(PlayerPageTest, ALibrarySongWithoutAFileCannotBePlayedYet) {
    // A library track of kind cloudItem with no URL has nothing the engine can open.
    const TrackRef song = track(QStringLiteral("Song"), PlayerSourceStatus::library, std::nullopt,
                                AssetKind::cloudItem);
    QSignalSpy alerts(player.get(), &PlayerPage::alertRequested);
    start({song}, 0);

    ASSERT_EQ(alerts.count(), 1);
    // The alert's first argument is its title.
    EXPECT_EQ(alerts[0][0].toString(), QStringLiteral("Unable to Play"));
    EXPECT_EQ(player->currentTrack(), song);
    EXPECT_FALSE(engine->hasAudioFile());
}

TEST_F(PlayerPageTest, AFileUrlOutsideTheMusicFolderPlaysThroughTheEngine) {
    const QString path = dir.filePath(QStringLiteral("library.wav"));
    const AudioFormat format{48000, 2};
    // A 2-second file at 48 kHz outside the music folder, reached only through the track's URL.
    test::writeWav(path, format, test::sine(format, 2, 440, 0.25));
    const TrackRef song = track(QStringLiteral("Library song"), PlayerSourceStatus::library,
                                QUrl::fromLocalFile(path), AssetKind::localFile);
    start({song}, 0);
    // The URL's local path is loaded unchanged.
    EXPECT_EQ(engine->audioFilePath(), path);
    EXPECT_EQ(player->totalTime(), 2.0);
    // The start left it playing, so one press pauses.
    player->btnPlayPauseAction();
    EXPECT_FALSE(engine->isPlaying());
    EXPECT_EQ(player->lastPlayerAction(), QStringLiteral("PAUSE"));
}

TEST_F(PlayerPageTest, TheFavouriteButtonTogglesTheStore) {
    // With nothing playing the action returns an empty message.
    EXPECT_EQ(player->btnFavouriteAction(), QString()); // nothing playing
    const QList<TrackRef> list = fileTracks(2);
    start(list, 0);
    EXPECT_FALSE(player->isFavourite());

    EXPECT_EQ(player->btnFavouriteAction(), QStringLiteral("Added to Favorites."));
    EXPECT_TRUE(player->isFavourite());
    EXPECT_TRUE(store->isFavourite(*list[0]));

    player->btnNextAction();
    // isFavourite() follows the current track: t2 is not marked, and going back to t1 shows its
    // mark again.
    EXPECT_FALSE(player->isFavourite());
    player->btnPreviousAction();
    EXPECT_TRUE(player->isFavourite());

    EXPECT_EQ(player->btnFavouriteAction(), QStringLiteral("Removed from Favorites."));
    EXPECT_FALSE(player->isFavourite());
    EXPECT_FALSE(store->isFavourite(*list[0]));
}

TEST_F(PlayerPageTest, ShuffleAndRepeatAreSavedAtEveryChangeAndReadBack) {
    EXPECT_FALSE(player->isShuffleOn());
    EXPECT_EQ(player->repeatMode(), 0);
    // From off, presses cycle 1, 2, 0, 1, and each value is in the manager at once.
    for (const int expected : {1, 2, 0, 1}) {
        player->btnRepeateAction();
        EXPECT_EQ(player->repeatMode(), expected);
        EXPECT_EQ(manager->repeatMode(), expected);
    }
    player->btnShuffleAction();
    EXPECT_TRUE(manager->flag(DefaultManager::mediaControlShuffleKey));

    // A later launch reads the settings file back.
    player.reset();
    // A new UserDefaults over the same plist file reads back what was saved.
    defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.plist")));
    manager = std::make_unique<DefaultManager>(*defaults);
    makePlayer();
    EXPECT_TRUE(player->isShuffleOn());
    EXPECT_EQ(player->repeatMode(), 1);
    player->btnShuffleAction();
    EXPECT_FALSE(manager->flag(DefaultManager::mediaControlShuffleKey));
}

TEST_F(PlayerPageTest, EveryStartIsRecordedInRecentSongsAndPlayCounts) {
    const QList<TrackRef> list = fileTracks(2);
    const auto mostPlayedTitles = [&] {
        QStringList titles;
        for (const PlayCount& record : store->fetchMostPlayed())
            titles << record.title.value_or(QString());
        return titles;
    };
    start(list, 0);
    // t1 has now started once and t2 once; previous gives t1 its second start.
    player->btnNextAction();
    player->btnPreviousAction();
    // Recent songs keep the order of first start.
    EXPECT_EQ(player->recentSongs().tracks(), (QList<TrackRef>{list[0], list[1]}));
    QStringList recentTitles;
    for (const RecentSong& record : store->fetchRecentSongs())
        recentTitles << record.title.value_or(QString());
    // Sorted because the order of the store's fetch is not under test.
    recentTitles.sort();
    EXPECT_EQ(recentTitles, (QStringList{QStringLiteral("t1.wav"), QStringLiteral("t2.wav")}));

    // t1 started twice so far; the fourth start puts it in the most played.
    player->playTrack(list[0], true, true);
    EXPECT_TRUE(mostPlayedTitles().isEmpty());
    player->playTrack(list[0], true, true);
    EXPECT_EQ(mostPlayedTitles(), QStringList{QStringLiteral("t1.wav")});
    // Starting the first track of the list again leaves the recent list alone.
    EXPECT_EQ(player->recentSongs().tracks().size(), 2);
}

TEST_F(PlayerPageTest, QueueScreenOperationsPlayTheTrackTheyBringForward) {
    const QList<TrackRef> list = fileTracks(4, 3);
    start(list, 0);
    QSignalSpy indicators(player.get(), &PlayerPage::indicatorMessage);

    // From [t1,t2,t3,t4], index 1 of Playing Next is t3; t2 moves behind t4 and t1 to the back.
    player->tapPlayingNext(1); // t3, skipping t2
    EXPECT_EQ(player->currentTrack(), list[2]);
    EXPECT_EQ(playingFile(), QStringLiteral("t3.wav"));
    EXPECT_EQ(queue.upcomingCount, 3);
    EXPECT_EQ(queue.globalTracksArray, (QList<TrackRef>{list[2], list[3], list[1], list[0]}));

    // Index 0 of Recently Played is t1.
    player->tapRecentlyPlayed(0);
    EXPECT_EQ(player->currentTrack(), list[0]);
    EXPECT_EQ(playingFile(), QStringLiteral("t1.wav"));

    // A refused drop returns false.
    EXPECT_FALSE(
        player->moveRow(PlayQueue::Section::playingNext, 0, PlayQueue::Section::recentlyPlayed, 0));
    EXPECT_TRUE(
        player->moveRow(PlayQueue::Section::playingNext, 1, PlayQueue::Section::nowPlaying, 0));
    // After the drop the current track is the front of the array, and its title is its file name.
    EXPECT_EQ(player->currentTrack(), queue.globalTracksArray[0]);
    EXPECT_EQ(playingFile(), player->currentTrack()->title.value());

    // Rows 1 to 4 cover the whole queue; the current track is kept, so one remains and the
    // indicator is emitted once.
    const PlayQueue::Removal removal = player->removeRows({1, 2, 3, 4});
    EXPECT_EQ(removal.title, QStringLiteral("Playlist (1)"));
    ASSERT_EQ(indicators.count(), 1);
    EXPECT_EQ(indicators[0][0].toString(),
              QStringLiteral("Currently playing song can not be removed."));
}

TEST_F(PlayerPageTest, EffectPanelsStayClosedWhileAProtectedSongPlays) {
    QSignalSpy alert(player.get(), &PlayerPage::protectedSongAlertRequested);
    // Nothing protected is playing, so panels may open.
    EXPECT_TRUE(player->mayOpenEffectPanel());

    player->setProtectedSong(QStringLiteral("Bought Song"));
    EXPECT_FALSE(player->mayOpenEffectPanel());
    ASSERT_EQ(alert.count(), 1);
    EXPECT_EQ(alert[0][0].toString(), QStringLiteral("Bought Song"));

    // An empty title still marks the song as protected but emits no alert.
    player->setProtectedSong(QString()); // an item without a title shows no alert
    EXPECT_FALSE(player->mayOpenEffectPanel());
    EXPECT_EQ(alert.count(), 1);

    // The engine taking over clears the mark.
    start(fileTracks(1), 0);
    EXPECT_FALSE(player->isPlayingProtectedSong());
    EXPECT_TRUE(player->mayOpenEffectPanel());
}

TEST_F(PlayerPageTest, ClosingThePlayerStopsAndEmptiesTheQueue) {
    start(fileTracks(3), 1);
    player->closePlayer();
    EXPECT_EQ(player->pageStatus(), PlayerPageStatus::hidden);
    // currentIndex -1 means nothing is selected in the queue.
    EXPECT_EQ(queue.currentIndex, -1);
    EXPECT_EQ(player->currentTrack(), nullptr);
    EXPECT_EQ(queue.count(), 0);
    EXPECT_FALSE(engine->isPlaying());
    // With no track left there is nothing to resume.
    player->playerPauseToPlay(); // nothing to resume
    EXPECT_FALSE(engine->isPlaying());
}

TEST_F(PlayerPageTest, TheBridgePlaysDownloadsAndSwitchesTheSource) {
    // A stored 1 is read back by the bridge as the file source.
    manager->set(DefaultManager::lastPlayerSourceStatusKey, 1);
    PlayerBridge bridge(queue, *player, *manager);
    EXPECT_EQ(bridge.getPlayerSourceStatus(), PlayerSourceStatus::file);
    EXPECT_EQ(bridge.getCurrentlyPlayingSongTitle(), QString());

    const QList<TrackRef> list = fileTracks(3);
    // The title is looked up in the list, which is then rotated to start at t2.
    bridge.playDownloadedAudio(QStringLiteral("t2.wav"), list);
    EXPECT_EQ(queue.globalTracksArray, (QList<TrackRef>{list[1], list[2], list[0]}));
    EXPECT_EQ(bridge.getCurrentlyPlayingSongTitle(), QStringLiteral("t2.wav"));
    EXPECT_EQ(playingFile(), QStringLiteral("t2.wav"));

    // Only the given entry is removed from the queue.
    bridge.removeFromGlobalTracksArray(list[0]);
    EXPECT_EQ(queue.globalTracksArray, (QList<TrackRef>{list[1], list[2]}));
    bridge.setGlobalTracksArray(list);
    // The overload taking a track rotates the reloaded list and resets the pass to 3 upcoming.
    bridge.playDownloadedAudio(list[2]);
    EXPECT_EQ(queue.globalTracksArray, (QList<TrackRef>{list[2], list[0], list[1]}));
    EXPECT_EQ(queue.upcomingCount, 3);

    // The same source again keeps the queue; a different one empties it and is stored.
    bridge.setPlayerSourceStatus(PlayerSourceStatus::file);
    EXPECT_EQ(queue.count(), 3);
    bridge.setPlayerSourceStatus(PlayerSourceStatus::radio);
    EXPECT_EQ(queue.count(), 0);
    // Switching to radio stores 2 under the same key.
    EXPECT_EQ(manager->integer(DefaultManager::lastPlayerSourceStatusKey), 2);
    EXPECT_EQ(bridge.getPlayerSourceStatus(), PlayerSourceStatus::radio);
}

} // namespace
} // namespace tonewell
