/*
 * Exercises the main window end to end through the shared window fixture. Each test drives the QML
 * interface by object name, with clicks, keys, drags and property writes. It then checks both what
 * the items show and the app objects behind them: player, queue, effects, library store and
 * settings file. Most checks poll with a timeout instead of reading once, since items and files
 * change only after further event-loop turns. Each grab is named for the phone or the desktop
 * size, the latter after a resize to 1280 by 800.
 */
#include "WindowFixture.h"

#include <QDir>

namespace tonewell {
namespace {

using test::WindowTest;

// Every QML file in the resource folder has to create without error on the test's engine.
TEST_F(WindowTest, EveryComponentLoads) {
    const QDir qml(QStringLiteral(":/Tonewell/qml"));
    const QStringList files = qml.entryList({QStringLiteral("*.qml")});
    // A floor on the file count, so an empty or misplaced resource folder fails here instead of
    // passing with no iterations.
    EXPECT_GE(files.size(), 5);
    // The sheets that serve more than one panel are given the one they show.
    const QVariantMap booster{
        {QStringLiteral("booster"), QVariant::fromValue<QObject*>(&app->effects().bassBooster())},
        {QStringLiteral("title"), QStringLiteral("Bass Booster")}};
    // A list's row is given the roles its view would give it.
    const QVariantMap stationRow{{QStringLiteral("index"), 0},
                                 {QStringLiteral("name"), QStringLiteral("Station")},
                                 {QStringLiteral("subtitle"), QString()},
                                 {QStringLiteral("favicon"), QString()},
                                 {QStringLiteral("playable"), true}};
    for (const QString& file : files) {
        QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/Tonewell/qml/") + file));
        // Only the booster sheet and the station row get initial properties; every other file is
        // created with an empty map. The unique_ptr deletes each object before the next file.
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            file == u"BoosterSheet.qml"      ? booster
            : file == u"RadioStationRow.qml" ? stationRow
                                             : QVariantMap()));
        // A null object fails the check, and the component's error text names the cause.
        EXPECT_TRUE(object) << file.toStdString() << ": " << component.errorString().toStdString();
    }
}

// At phone size the tab bar shows and the side bar hides; at desktop width the two swap.
TEST_F(WindowTest, TheTabsAndTheShellFollowTheWidth) {
    EXPECT_TRUE(item("tabBar")->isVisible());
    EXPECT_FALSE(item("sideBar")->isVisible());
    EXPECT_FALSE(item("miniPlayer")->isVisible()) << "nothing plays yet";
    grab(QStringLiteral("shell-phone"));

    window->resize(1280, 800);
    ASSERT_TRUE(test::waitUntil([&] { return item("sideBar")->isVisible(); }, 5000));
    EXPECT_FALSE(item("tabBar")->isVisible());
    grab(QStringLiteral("shell-desktop"));
}

// Plays a generated tone and follows the player page, its buttons and the mini player through to
// closing.
TEST_F(WindowTest, ThePlayerPageShowsAndDrivesThePlayer) {
    playTone(QStringLiteral("Morning Tone.wav"));
    ASSERT_TRUE(test::waitUntil([&] { return item("playerPage")->isVisible(); }, 5000));
    EXPECT_EQ(item("title")->property("text").toString(), QStringLiteral("Morning Tone.wav"));
    EXPECT_EQ(item("artist")->property("text").toString(), QStringLiteral("Test Artist"));
    // A single track has nothing before it, so Previous starts disabled.
    EXPECT_FALSE(item("previous")->isEnabled()) << "nothing to go back to";
    grab(QStringLiteral("player-phone"));

    // Each tap of play/pause flips the player's state, checked right after the click without a
    // wait.
    click("playPause");
    EXPECT_FALSE(app->player().isPlaying());
    click("playPause");
    EXPECT_TRUE(app->player().isPlaying());
    click("repeat");
    // The test expects repeat mode 1 after one tap.
    EXPECT_EQ(app->player().repeatMode(), 1);
    click("shuffle");
    EXPECT_TRUE(app->player().isShuffleOn());

    // Down to the mini player, whose title is the same and which opens the page again.
    click("closeToMini");
    // Closing to the mini player hides the page, and tapping the mini title opens it again.
    ASSERT_TRUE(test::waitUntil([&] { return item("miniPlayer")->isVisible(); }, 5000));
    EXPECT_FALSE(item("playerPage")->isVisible());
    EXPECT_EQ(item("miniTitle")->property("text").toString(), QStringLiteral("Morning Tone.wav"));
    grab(QStringLiteral("mini-player-phone"));
    click("miniTitle");
    ASSERT_TRUE(test::waitUntil([&] { return item("playerPage")->isVisible(); }, 5000));

    click("closePlayer");
    // Closing the player, unlike closing to mini, hides the page status and drops the track, so
    // the mini player goes too.
    EXPECT_EQ(app->player().pageStatus(), PlayerPageStatus::hidden);
    EXPECT_FALSE(app->player().hasTrack());
    EXPECT_FALSE(item("miniPlayer")->isVisible());
}

// Builds three real WAV files as tracks, plays the first and checks that the queue sheet lists all
// three and plays the row it is told to tap.
TEST_F(WindowTest, TheQueueSheetListsTheSectionsAndPlaysATappedRow) {
    QList<TrackRef> tracks;
    for (const char* name : {"One.wav", "Two.wav", "Three.wav"}) {
        const QString path = home.filePath(QString::fromLatin1(name));
        // Real files in the home folder, so the player has audio to open.
        test::writeWav(path, {44100, 2}, test::sine({44100, 2}, 5.0, 440, 0.2));
        tracks << std::make_shared<Track>(QString::fromLatin1(name), std::nullopt, std::nullopt,
                                          QStringLiteral("00:00"), std::nullopt, std::nullopt,
                                          QUrl::fromLocalFile(path), std::nullopt, std::nullopt,
                                          false);
    }
    // The global track list is set before playing; with it the queue list is expected to show
    // three rows.
    app->playerBridge().setGlobalTracksArray(tracks);
    app->player().playTrack(tracks[0], true, true);
    ASSERT_TRUE(test::waitUntil([&] { return item("playerPage")->isVisible(); }, 5000));
    click("queueButton");
    auto* sheet = window->findChild<QObject*>(QStringLiteral("queueSheet"));
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(test::waitUntil([&] { return sheet->property("opened").toBool(); }, 5000));
    auto* list = item("queueList");
    EXPECT_EQ(list->property("count").toInt(), 3);
    grab(QStringLiteral("queue-phone"));

    // The second row is "Two.wav" under "Playing Next".
    EXPECT_EQ(context->queue()->data(context->queue()->index(1), QueueScreen::TitleRole),
              QStringLiteral("Two.wav"));
    // Calls tapAt through the meta-object, as the QML side would, with row 1; the player and the
    // page title then both switch to that row's track.
    QMetaObject::invokeMethod(context->queue(), "tapAt", Q_ARG(int, 1));
    EXPECT_EQ(app->player().title(), QStringLiteral("Two.wav"));
    EXPECT_EQ(item("title")->property("text").toString(), QStringLiteral("Two.wav"));
}

// Opens the equalizer and bass sheets from the player page and checks that each control reaches
// both the audio engine and the stored settings.
TEST_F(WindowTest, TheEffectSheetsDriveTheEngineAndTheStoredSettings) {
    playTone(QStringLiteral("Tone.wav"));
    ASSERT_TRUE(test::waitUntil([&] { return item("playerPage")->isVisible(); }, 5000));
    EqualizerView& eq = app->effects().equalizer();

    click("eqButton");
    ASSERT_TRUE(opened("equalizerSheet"));
    click("eqSwitch");
    EXPECT_TRUE(eq.isEqualizerEnabled());

    // Band 3 dragged from the middle to the top of its slider, then let go.
    QQuickItem* band = item("band2");
    ASSERT_TRUE(band);
    // The drag starts at the middle of band 2's slider and ends two pixels below its top edge,
    // both mapped to scene coordinates.
    const QPoint middle =
        band->mapToScene(QPointF(band->width() / 2, band->height() / 2)).toPoint();
    const QPoint top = band->mapToScene(QPointF(band->width() / 2, 2)).toPoint();
    QTest::mousePress(window, Qt::LeftButton, {}, middle);
    // Ten moves between press and release, so the slider sees a drag and not a single jump to the
    // top.
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(window, middle + (top - middle) * step / 10);
    QTest::mouseRelease(window, Qt::LeftButton, {}, top);
    const float gain = eq.gainList()[2].toFloat();
    // The gain after the drag must exceed 12, and the engine's band must hold exactly the view's
    // value.
    EXPECT_GT(gain, 12.0f);
    EXPECT_FLOAT_EQ(app->audioManager().graph().equalizer().bandGain(2), gain);
    grab(QStringLiteral("equalizer-phone"));

    // The release wrote the settings file (another reader sees the gain).
    {
        UserDefaults file(app->paths().defaultsFile());
        const auto stored = DefaultManager(file).equalizerBandGains();
        ASSERT_TRUE(stored);
        EXPECT_FLOAT_EQ(stored->at(2), gain);
        EXPECT_TRUE(DefaultManager(file).isEqualizerEnabled());
    }

    click("preset1");
    EXPECT_EQ(eq.selectedIndex(), 1);
    // Choosing preset 1 replaces the dragged gain, so band 2 must differ from it.
    EXPECT_NE(eq.gainList()[2].toFloat(), gain) << "the preset's gains replace the drag";

    // Escape closes the sheet; the wait on its visible property keeps the bass sheet from opening
    // while this one is still shown.
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return !window->findChild<QObject*>(QStringLiteral("equalizerSheet"))
                        ->property("visible")
                        .toBool();
        },
        5000));
    click("bassButton");
    ASSERT_TRUE(opened("bassSheet"));
    EXPECT_FALSE(app->effects().bassBooster().isActive());
    click("bassSwitch");
    EXPECT_TRUE(app->effects().bassBooster().isActive());
    // Switching the booster on writes its activity flag to the defaults straight away, while the
    // page's indicator is waited for.
    EXPECT_TRUE(app->defaultManager().flag(DefaultManager::bassboosterActivityKey));
    EXPECT_TRUE(test::waitUntil([&] { return app->effects().isBassBoosterOn(); }, 5000))
        << "the player page's indicator";
    grab(QStringLiteral("bass-booster-phone"));
}

// Copies two files into the music folder, plays one from the downloads tab, then creates a
// playlist through its dialog.
TEST_F(WindowTest, DownloadsPlaysAFileAndPlaylistsCreatesOne) {
    for (const char* name : {"Alpha.wav", "Beta.wav"}) {
        const QString path = home.filePath(QString::fromLatin1(name));
        test::writeWav(path, {44100, 2}, test::sine({44100, 2}, 3.0, 440, 0.2));
        // Files reach the downloads list only through the music folder, so the copy has to
        // succeed.
        ASSERT_TRUE(app->directoryManager().copyIntoMusic(path));
    }
    click("tab2");
    QQuickItem* files = item("musicFileList");
    ASSERT_TRUE(test::waitUntil([&] { return files->property("count").toInt() == 2; }, 5000));
    grab(QStringLiteral("downloads-phone"));
    // Row 1 is expected to be Beta.wav, the second of the two files.
    click("musicFile1");
    EXPECT_EQ(app->player().title(), QStringLiteral("Beta.wav"));
    EXPECT_EQ(app->playerBridge().getPlayerSourceStatus(), PlayerSourceStatus::file);
    // Playing one file from the list puts both files into the global queue.
    EXPECT_EQ(app->playQueue().globalTracksArray.size(), 2);
    click("closeToMini");

    click("tab1");
    click("createPlaylist");
    auto* dialog = window->findChild<QObject*>(QStringLiteral("createPlaylistDialog"));
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(test::waitUntil([&] { return dialog->property("opened").toBool(); }, 5000));
    click("playlistName");
    // The string_view from a literal leaves out the terminating null, so only the nine visible
    // characters are typed.
    for (const char key : std::string_view("Road Trip"))
        QTest::keyClick(window, key);
    click("createPlaylistConfirm");
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->property("visible").toBool(); }, 5000));
    // The playlist is read back from the library store, not from the list view, which is waited
    // for separately below.
    const QList<Playlist> playlists = app->libraryStore().fetchPlaylists();
    ASSERT_EQ(playlists.size(), 1);
    EXPECT_EQ(playlists[0].playlistName, QStringLiteral("Road Trip"));
    QQuickItem* list = item("playlistList");
    ASSERT_TRUE(test::waitUntil([&] { return list->property("count").toInt() == 1; }, 5000));
    grab(QStringLiteral("playlists-phone"));
}

// Covers the favourite indicator, the import of one audio and one non-audio file, and the settings
// tab.
TEST_F(WindowTest, IndicatorsAlertsImportAndSettingsShowTheirTexts) {
    playTone(QStringLiteral("Tone.wav"));
    ASSERT_TRUE(test::waitUntil([&] { return item("playerPage")->isVisible(); }, 5000));
    click("favourite");
    ASSERT_TRUE(test::waitUntil([&] { return item("indicator")->isVisible(); }, 5000));
    EXPECT_EQ(item("indicatorText")->property("text").toString(),
              QStringLiteral("Added to Favorites."));
    grab(QStringLiteral("indicator-phone"));
    // It goes by itself.
    EXPECT_TRUE(test::waitUntil([&] { return !item("indicator")->isVisible(); }, 5000));
    click("closeToMini");

    // An import of one audio file and one that is not: the file comes, the other is named.
    const QString wav = home.filePath(QStringLiteral("Gamma.wav"));
    test::writeWav(wav, {44100, 2}, test::sine({44100, 2}, 1.0, 440, 0.2));
    const QString text = home.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not audio\n");
    }
    QStringList refused;
    // Calls importFiles as the QML side would; the returned list holds the refused files, and only
    // the text file is expected there.
    QMetaObject::invokeMethod(
        context.get(), "importFiles", Q_RETURN_ARG(QStringList, refused),
        Q_ARG(QList<QUrl>, (QList<QUrl>{QUrl::fromLocalFile(wav), QUrl::fromLocalFile(text)})));
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused[0].contains(u"notes.txt")) << refused[0].toStdString();
    // The audio file lands in the music folder and the text file does not, so the downloads list
    // shows exactly one row.
    EXPECT_TRUE(app->directoryManager().findFile(QStringLiteral("Gamma.wav")));
    EXPECT_FALSE(app->directoryManager().findFile(QStringLiteral("notes.txt")));
    click("tab2");
    QQuickItem* files = item("musicFileList");
    ASSERT_TRUE(test::waitUntil([&] { return files->property("count").toInt() == 1; }, 5000));

    click("tab4");
    ASSERT_TRUE(test::waitUntil([&] { return item("settingsPage")->isVisible(); }, 5000));
    grab(QStringLiteral("settings-phone"));
}

// Creates a playlist with one song, then opens, renames and deletes it through its menu and
// dialogs.
TEST_F(WindowTest, APlaylistOpensRenamesAndIsDeletedWithItsGuard) {
    app->libraryStore().createPlaylist(QStringLiteral("Mix"));
    const QString path = home.filePath(QStringLiteral("Song.wav"));
    test::writeWav(path, {44100, 2}, test::sine({44100, 2}, 2.0, 440, 0.2));
    ASSERT_TRUE(app->directoryManager().copyIntoMusic(path));
    const TrackRef song = app->directoryManager().trackForFileName(QStringLiteral("Song.wav"));
    app->libraryStore().addTracksToPlaylist(app->libraryStore().fetchPlaylists()[0], {song});
    click("tab1");
    QQuickItem* list = item("playlistList");
    ASSERT_TRUE(test::waitUntil([&] { return list->property("count").toInt() == 1; }, 5000));

    click("playlist0");
    auto* sheet = window->findChild<QObject*>(QStringLiteral("playlistSheet"));
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(test::waitUntil([&] { return sheet->property("opened").toBool(); }, 5000));
    EXPECT_EQ(item("playlistSongs")->property("count").toInt(), 1);
    grab(QStringLiteral("playlist-phone"));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->property("visible").toBool(); }, 5000));

    click("playlistMenu0");
    // The menu's entries are waited for as items that exist, since they may be absent until the
    // menu opens.
    ASSERT_TRUE(test::waitUntil([&] { return item("renamePlaylist0") != nullptr; }, 5000));
    click("renamePlaylist0");
    auto* rename = window->findChild<QObject*>(QStringLiteral("renamePlaylistDialog"));
    ASSERT_TRUE(test::waitUntil([&] { return rename->property("opened").toBool(); }, 5000));
    click("renamePlaylistName");
    // The field starts with the playlist's name: replace it.
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    for (const char key : std::string_view("Road"))
        QTest::keyClick(window, key);
    click("renamePlaylistConfirm");
    // The rename is read from the store right after confirm, with no wait.
    ASSERT_EQ(app->libraryStore().fetchPlaylists().size(), 1);
    EXPECT_EQ(app->libraryStore().fetchPlaylists()[0].playlistName, QStringLiteral("Road"));
    ASSERT_TRUE(test::waitUntil([&] { return !rename->property("visible").toBool(); }, 5000));

    // The delete confirmation, with its exact texts; its first button deletes.
    click("playlistMenu0");
    ASSERT_TRUE(test::waitUntil([&] { return item("deletePlaylist0") != nullptr; }, 5000));
    click("deletePlaylist0");
    auto* remove = window->findChild<QObject*>(QStringLiteral("deletePlaylistDialog"));
    ASSERT_TRUE(test::waitUntil([&] { return remove->property("opened").toBool(); }, 5000));
    EXPECT_EQ(remove->property("title").toString(),
              QStringLiteral("Are you sure you want to delete this playlist?"));
    EXPECT_EQ(item("deletePlaylistButton0")->property("text").toString(),
              QStringLiteral("Delete Playlist"));
    click("deletePlaylistButton0");
    // Deletion shows in the store at once; only the list view is waited for.
    EXPECT_TRUE(app->libraryStore().fetchPlaylists().isEmpty());
    EXPECT_TRUE(test::waitUntil([&] { return list->property("count").toInt() == 0; }, 5000));
}

// Adds two files as favourites and checks that the favourites sheet lists both and that playing
// one from it builds a two-track queue.
TEST_F(WindowTest, TheFavouritesTileListsFavouritesAndATapPlaysThem) {
    for (const char* name : {"Fav One.wav", "Fav Two.wav"}) {
        const QString path = home.filePath(QString::fromLatin1(name));
        test::writeWav(path, {44100, 2}, test::sine({44100, 2}, 2.0, 440, 0.2));
        ASSERT_TRUE(app->directoryManager().copyIntoMusic(path));
        app->libraryStore().addFavourite(
            *app->directoryManager().trackForFileName(QString::fromLatin1(name)));
    }
    click("tab1");
    click("favouritesTile");
    auto* sheet = window->findChild<QObject*>(QStringLiteral("favouritesSheet"));
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(test::waitUntil([&] { return sheet->property("opened").toBool(); }, 5000));
    QQuickItem* songs = item("favouriteSongs");
    ASSERT_TRUE(test::waitUntil([&] { return songs->property("count").toInt() == 2; }, 5000));
    grab(QStringLiteral("favourites-phone"));
    click("favourite1");
    EXPECT_EQ(app->player().title(), QStringLiteral("Fav Two.wav"));
    // A track played from the favourites sheet reports itself as a favourite.
    EXPECT_TRUE(app->player().isFavourite());
    EXPECT_EQ(app->playQueue().globalTracksArray.size(), 2);
}

// Repeats the player, equalizer and playlists screens at desktop size, after the side bar has
// appeared.
TEST_F(WindowTest, TheScreensHoldTogetherAtDesktopSize) {
    window->resize(1280, 800);
    ASSERT_TRUE(test::waitUntil([&] { return item("sideBar")->isVisible(); }, 5000));
    playTone(QStringLiteral("Wide.wav"));
    ASSERT_TRUE(test::waitUntil([&] { return item("playerPage")->isVisible(); }, 5000));
    grab(QStringLiteral("player-desktop"));
    click("eqButton");
    ASSERT_TRUE(opened("equalizerSheet"));
    grab(QStringLiteral("equalizer-desktop"));
    QTest::keyClick(window, Qt::Key_Escape);
    auto* sheet = window->findChild<QObject*>(QStringLiteral("equalizerSheet"));
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->property("visible").toBool(); }, 5000));
    click("closeToMini");
    ASSERT_TRUE(test::waitUntil([&] { return item("miniPlayer")->isVisible(); }, 5000));
    app->libraryStore().createPlaylist(QStringLiteral("Evening"));
    // The playlists tab is opened by setting the window's currentTab, not by a click on the side
    // bar.
    window->setProperty("currentTab", 1);
    ASSERT_TRUE(test::waitUntil([&] { return item("playlistsPage")->isVisible(); }, 5000));
    grab(QStringLiteral("playlists-desktop"));
}

TEST_F(WindowTest, TheIntroductionShowsUntilGoneThroughOnce) {
    // Clearing the flag brings the introduction back and hides the tab bar while it shows.
    context->setIntroFinished(false);
    ASSERT_TRUE(test::waitUntil([&] { return item("introduction")->isVisible(); }, 5000));
    EXPECT_FALSE(item("tabBar")->isVisible());
    grab(QStringLiteral("introduction-phone"));
    // Three taps on Next go through the introduction to its end.
    for (int page = 0; page < 3; ++page)
        click("introNext");
    ASSERT_TRUE(test::waitUntil([&] { return !item("introduction")->isVisible(); }, 5000));
    EXPECT_TRUE(item("tabBar")->isVisible());
    // Stored, for the next start (the running player writes settings within 250 ms).
    EXPECT_TRUE(test::waitUntil(
        [&] {
            // A new reader on each poll, so the flag is read from the file as it stands on disk,
            // not from memory.
            UserDefaults file(app->paths().defaultsFile());
            return DefaultManager(file).flag(DefaultManager::introFinishedKey);
        },
        5000));
}

} // namespace
} // namespace tonewell
