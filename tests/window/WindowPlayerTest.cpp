/*
 * Window tests drive the player page with simulated mouse and key input, then check the result on
 * screen and in the app's views, engine, settings file and library store. Helpers at the top turn
 * items into scene points, drag in twelve steps, compare colours within a tolerance, build an AAC
 * file with a one-colour embedded cover using ffmpeg, and read custom preset titles in store
 * order. Each fixture test starts playback with playTone or playTrack and waits for the player
 * page before it opens a sheet. The last test calls ArtworkProvider directly, with no window.
 */
#include "WindowFixture.h"
#include "engine/GainText.h"
#include "ui/PresetNameDialog.h"
#include "ui/VolumeBoosterView.h"
#include "window/ArtworkProvider.h"

#include <QBuffer>
#include <QColor>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

namespace tonewell {
namespace {

using test::WindowTest;

// Returns the item's centre in scene coordinates, rounded to whole pixels because the QTest mouse
// functions take a QPoint.
QPoint centreOf(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

/// A mouse drag in small steps, as a hand makes it (the views start a drag past a threshold).
void drag(QQuickWindow* window, QPoint from, QPoint to, bool release = true) {
    // Each step multiplies before it divides, so the points are evenly spaced: a move from 0 to
    // 120 passes 10, 20, … up to 120.
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 12; ++step)
        QTest::mouseMove(window, from + (to - from) * step / 12);
    // With release false the button stays down, so the caller can check state in the middle of a
    // drag and release it later.
    if (release)
        QTest::mouseRelease(window, Qt::LeftButton, {}, to);
}

// Only red, green and blue are compared, and alpha is ignored; with the default tolerance,
// (224,58,58) and (240,70,40) match because the largest difference is 18.
bool near(QColor a, QColor b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

/// An AAC file at `path` whose embedded cover is one colour, made with ffmpeg.
void writeCoveredM4a(const QString& path, QColor colour) {
    // ffmpeg is looked up on PATH; if it is not found, the assertion fails the running test here.
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    ASSERT_FALSE(ffmpeg.isEmpty()) << "the test makes its file with ffmpeg";
    // The source WAV and the cover PNG are written beside the target under suffixed names, so they
    // stay in the caller's folder.
    const QString wav = path + QStringLiteral(".source.wav");
    test::writeWav(wav, {44100, 2}, test::sine({44100, 2}, 3.0, 440, 0.2));
    QImage cover(64, 64, QImage::Format_RGB32);
    cover.fill(colour);
    const QString png = path + QStringLiteral(".cover.png");
    ASSERT_TRUE(cover.save(png));
    QProcess encode;
    // The first input gives the audio, encoded as AAC. The second, the PNG, is mapped as a video
    // stream, kept as PNG and marked attached_pic, so it is stored as the MP4's embedded cover.
    // With -v error only errors reach stderr, and the exit-code assertion prints them.
    encode.start(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), wav,
                          QStringLiteral("-i"), png, QStringLiteral("-map"), QStringLiteral("0:a"),
                          QStringLiteral("-map"), QStringLiteral("1"), QStringLiteral("-c:a"),
                          QStringLiteral("aac"), QStringLiteral("-c:v"), QStringLiteral("png"),
                          QStringLiteral("-disposition:v"), QStringLiteral("attached_pic"),
                          QStringLiteral("-f"), QStringLiteral("mp4"), path});
    // The wait is capped at 60 seconds; a timeout fails before the exit code is read.
    ASSERT_TRUE(encode.waitForFinished(60000));
    ASSERT_EQ(encode.exitCode(), 0) << encode.readAllStandardError().toStdString();
}

// A preset with no title adds an empty string, so list comparisons keep each position.
QStringList customTitles(LibraryStore& store) {
    QStringList titles;
    for (const CustomPreset& preset : store.fetchCustomPresets())
        titles << preset.title.value_or(QString());
    return titles;
}

// Dragging a knob must set the gain in the view and in the engine while the drag is still going,
// and it must switch the equalizer on; the settings file is written only on release.
TEST_F(WindowTest, ABandFollowsTheTouchPointSwitchesTheEqualizerOnAndIsStored) {
    playTone(QStringLiteral("Tone.wav"));
    ASSERT_TRUE(test::waitUntil([&] { return item("playerPage")->isVisible(); }, 5000));
    EqualizerView& eq = app->effects().equalizer();
    ASSERT_FALSE(eq.isEqualizerEnabled());
    click("eqButton");
    ASSERT_TRUE(opened("equalizerSheet"));

    // Band 3 (1 kHz) dragged with the equalizer off, ending a quarter of the way down its track.
    QQuickItem* band = item("band3");
    ASSERT_TRUE(band);
    // The QML band exposes its track's top and height; a height over 50 pixels keeps the 60% and
    // 25% points well apart after pixel rounding.
    const double top = band->property("trackTop").toDouble();
    const double height = band->property("trackHeight").toDouble();
    ASSERT_GT(height, 50);
    const double x = band->width() / 2;
    const QPoint start = band->mapToScene(QPointF(x, top + height * 0.6)).toPoint();
    const QPointF endInBand(x, top + height / 4);
    const QPoint end = band->mapToScene(endInBand).toPoint();
    // The press starts 60% down the track and ends 25% down, well past the drag threshold, with
    // the button still held.
    drag(window, start, end, false);
    // The expected gain comes from the end point as it was actually delivered, rounded to a pixel
    // and mapped back into band coordinates, so it matches what the view received.
    const float expected = EqualizerView::gainForTouch(band->mapFromScene(end).y() - top, height);
    EXPECT_NEAR(expected, 12.75f, 0.5f) << "a quarter down is about +12.75 dB";
    EXPECT_FLOAT_EQ(eq.sliderGains()[3], expected);
    EXPECT_FLOAT_EQ(app->audioManager().graph().equalizer().bandGain(3), expected);
    EXPECT_TRUE(eq.isEqualizerEnabled()) << "a drag switches the equalizer on";
    // While the button is still down, the app's in-memory settings hold no band gains yet.
    EXPECT_FALSE(app->defaultManager().equalizerBandGains()) << "stored when let go";
    QTest::mouseRelease(window, Qt::LeftButton, {}, end);

    // A fresh UserDefaults and DefaultManager read the file from disk, so the checks see what was
    // written and not the app's in-memory copy.
    UserDefaults file(app->paths().defaultsFile());
    const DefaultManager stored(file);
    ASSERT_TRUE(stored.equalizerBandGains());
    EXPECT_FLOAT_EQ(stored.equalizerBandGains()->at(3), expected);
    EXPECT_TRUE(stored.isEqualizerEnabled());
    EXPECT_NEAR(band->property("value").toDouble(), expected, 1e-4) << "the knob shows the gain";

    // The very top and beyond give +24 dB, the bottom −24 dB.
    drag(window, end, band->mapToScene(QPointF(x, -40)).toPoint());
    EXPECT_FLOAT_EQ(app->audioManager().graph().equalizer().bandGain(3), 24.0f);
    drag(window, band->mapToScene(QPointF(x, top + height / 2)).toPoint(),
         band->mapToScene(QPointF(x, top + height)).toPoint());
    EXPECT_FLOAT_EQ(app->audioManager().graph().equalizer().bandGain(3), -24.0f);
}

TEST_F(WindowTest, CustomPresetsArePickedSwappedByDragRenamedAndDeleted) {
    LibraryStore& store = app->libraryStore();
    // Bravo's gains differ in every band, so band 6 reading 7 proves that Bravo's own list reached
    // the engine.
    const QVector<float> bGains{1, 2, 3, 4, 5, 6, 7};
    store.addCustomPreset(QStringLiteral("Alpha"), GainText::format(QVector<float>(7, -2.0f)));
    store.addCustomPreset(QStringLiteral("Bravo"), GainText::format(bGains));
    store.addCustomPreset(QStringLiteral("Charlie"), GainText::format(QVector<float>(7, 3.0f)));
    EqualizerView& eq = app->effects().equalizer();
    // The presets went straight into the store, so the view reloads before it lists them.
    eq.reloadCustomPresets();
    playTone(QStringLiteral("Tone.wav"));
    ASSERT_TRUE(test::waitUntil([&] { return item("playerPage")->isVisible(); }, 5000));
    click("eqButton");
    ASSERT_TRUE(opened("equalizerSheet"));
    click("eqSwitch");
    click("customSegment");
    QQuickItem* list = item("presetList");
    // Waiting for three rows makes sure the delegates exist before preset1 is clicked.
    ASSERT_TRUE(test::waitUntil([&] { return list->property("count").toInt() == 3; }, 5000));

    // A tap picks the custom preset: its gains reach the engine.
    click("preset1");
    EXPECT_EQ(eq.selectedPresetName(), QStringLiteral("Bravo"));
    EXPECT_FLOAT_EQ(app->audioManager().graph().equalizer().bandGain(6), 7.0f);

    // Alpha dragged onto Charlie: the two change places and Bravo stays in the middle.
    drag(window, centreOf(item("preset0")), centreOf(item("preset2")));
    EXPECT_EQ(customTitles(store), (QStringList{QStringLiteral("Charlie"), QStringLiteral("Bravo"),
                                                QStringLiteral("Alpha")}));
    EXPECT_EQ(eq.selectedPresetName(), QStringLiteral("Bravo")) << "the selection stays put";
    // Let go outside every cell: nothing moves, and the cell is back in its place.
    drag(window, centreOf(item("preset0")), centreOf(item("preset0")) - QPoint(200, 0));
    EXPECT_EQ(customTitles(store).front(), QStringLiteral("Charlie"));
    EXPECT_EQ(item("preset0")->x(), 0.0);

    // A right click offers rename: the dialog starts with the title and keeps it unsaveable.
    const QPoint bravo = centreOf(item("preset1"));
    QTest::mouseClick(window, Qt::RightButton, {}, bravo);
    ASSERT_TRUE(opened("presetMenu"));
    click("renamePreset");
    ASSERT_TRUE(opened("presetNameDialog"));
    PresetNameDialog* dialog = app->effects().nameDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), QStringLiteral("Rename Presets"));
    EXPECT_EQ(item("presetName")->property("placeholderText").toString(),
              QStringLiteral("Enter a new preset name."));
    EXPECT_EQ(item("presetName")->property("text").toString(), QStringLiteral("Bravo"));
    EXPECT_FALSE(item("presetNameConfirm")->isEnabled()) << "an unchanged name";
    click("presetName");
    // Ctrl+A selects the current text, so typing replaces "Bravo".
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    // A string_view of the literal holds 13 characters with no terminating null, and each one is
    // sent as a key.
    for (const char key : std::string_view("Thirteen char"))
        QTest::keyClick(window, key);
    EXPECT_FALSE(item("presetNameConfirm")->isEnabled()) << "13 characters";
    QTest::keyClick(window, Qt::Key_Backspace);
    // Two backspaces leave 11 characters, "Thirteen ch", and the confirm button is enabled again.
    QTest::keyClick(window, Qt::Key_Backspace);
    EXPECT_TRUE(item("presetNameConfirm")->isEnabled());
    grab(QStringLiteral("preset-rename-phone"));
    click("presetNameConfirm");
    EXPECT_EQ(customTitles(store)[1], QStringLiteral("Thirteen ch"));
    auto* nameDialog = window->findChild<QObject*>(QStringLiteral("presetNameDialog"));
    // The test waits for the dialog to close before it goes on to the long press.
    ASSERT_TRUE(test::waitUntil([&] { return !nameDialog->property("visible").toBool(); }, 5000));

    // A long press offers delete; its alert carries the question and deletes on confirmation.
    QTest::mousePress(window, Qt::LeftButton, {}, centreOf(item("preset2")));
    ASSERT_TRUE(opened("presetMenu"));
    QTest::mouseRelease(window, Qt::LeftButton, {}, centreOf(item("preset2")));
    click("deletePreset");
    ASSERT_TRUE(opened("presetDeleteAlert"));
    EXPECT_EQ(item("presetDeleteMessage")->property("text").toString(),
              QStringLiteral("Are you sure you want to delete this preset?"));
    EXPECT_EQ(item("presetDeleteConfirm")->property("text").toString(),
              QStringLiteral("Delete Preset"));
    click("presetDeleteConfirm");
    // Only the third cell (Alpha) goes; the renamed Bravo keeps its place after Charlie.
    EXPECT_EQ(customTitles(store),
              (QStringList{QStringLiteral("Charlie"), QStringLiteral("Thirteen ch")}));
    EXPECT_TRUE(test::waitUntil([&] { return list->property("count").toInt() == 2; }, 5000));
}

TEST_F(WindowTest, WhileAProtectedSongPlaysTheEffectButtonsAskForTheAlertInstead) {
    playTone(QStringLiteral("Tone.wav"));
    ASSERT_TRUE(test::waitUntil([&] { return item("playerPage")->isVisible(); }, 5000));
    // The song is marked protected after playback starts, so the page is already showing when the
    // effect buttons are tried.
    app->player().setProtectedSong(QStringLiteral("Bought Song"));
    QSignalSpy alert(&app->player(), &PlayerPage::protectedSongAlertRequested);
    QObject* libraryAlert = window->findChild<QObject*>(QStringLiteral("libraryAlert"));
    // Each button must emit protectedSongAlertRequested and show libraryAlert instead of its
    // sheet; the spy counts one signal for each of the three buttons.
    for (const char* button : {"eqButton", "bassButton", "volumeButton"}) {
        click(button);
        // The alert opens over the page and is dismissed before the next button.
        ASSERT_TRUE(opened("libraryAlert")) << button;
        click("libraryAlertCancel");
        ASSERT_TRUE(
            test::waitUntil([&] { return !libraryAlert->property("visible").toBool(); }, 5000));
    }
    EXPECT_EQ(alert.count(), 3);
    // A sheet is visible from the moment it is opened.
    for (const char* sheet : {"equalizerSheet", "bassSheet", "volumeSheet"})
        EXPECT_FALSE(
            window->findChild<QObject*>(QString::fromLatin1(sheet))->property("visible").toBool())
            << sheet;
}

TEST_F(WindowTest, QueueRowsMoveByDragAndARefusedDropSnapsBack) {
    QList<TrackRef> tracks;
    // Four WAV files in the home folder become tracks titled One to Four, each with a local file
    // URL.
    for (const char* name : {"One", "Two", "Three", "Four"}) {
        const QString path = home.filePath(QString::fromLatin1(name) + QStringLiteral(".wav"));
        test::writeWav(path, {44100, 2}, test::sine({44100, 2}, 5.0, 440, 0.2));
        tracks << std::make_shared<Track>(QString::fromLatin1(name), std::nullopt, std::nullopt,
                                          QStringLiteral("00:00"), std::nullopt, std::nullopt,
                                          QUrl::fromLocalFile(path), std::nullopt, std::nullopt,
                                          false);
    }
    // The titles of the global track array, joined with spaces, give the queue order as one
    // comparable string.
    auto order = [&] {
        QStringList titles;
        for (const TrackRef& track : app->playQueue().globalTracksArray)
            titles << track->title.value_or(QString());
        return titles.join(u' ');
    };
    // The global array is set before playTrack, so the queue holds all four tracks with One
    // playing.
    app->playerBridge().setGlobalTracksArray(tracks);
    app->player().playTrack(tracks[0], true, true);
    ASSERT_TRUE(test::waitUntil([&] { return item("playerPage")->isVisible(); }, 5000));
    click("queueButton");
    ASSERT_TRUE(opened("queueSheet"));
    QQuickItem* list = item("queueList");
    ASSERT_TRUE(test::waitUntil([&] { return list->property("count").toInt() == 4; }, 5000));

    // Within "Playing Next": Four dragged by its handle onto Two's row goes before it.
    drag(window, centreOf(item("queueHandle3")), centreOf(item("queueRow1")));
    EXPECT_EQ(order(), QStringLiteral("One Four Two Three"));
    EXPECT_EQ(app->player().title(), QStringLiteral("One")) << "nothing else changes";

    // Into "Now Playing": the dropped row plays.
    drag(window, centreOf(item("queueHandle2")), centreOf(item("queueRow0")));
    EXPECT_EQ(app->player().title(), QStringLiteral("Two"));
    EXPECT_EQ(order(), QStringLiteral("Two Four Three One"));
    ASSERT_EQ(app->playQueue().upcomingCount, 3) << "One is now recently played";

    // From "Playing Next" into "Recently Played": refused, the row goes back.
    const QString before = order();
    // Handle 1 is Four, and row 3 is One, which is recently played; the drop is refused and the
    // order stays the same.
    drag(window, centreOf(item("queueHandle1")), centreOf(item("queueRow3")));
    EXPECT_EQ(order(), before);
    // The test waits until row 1 exists again, then checks that it is back at y 0.
    ASSERT_TRUE(test::waitUntil([&] { return item("queueRow1") != nullptr; }, 5000));
    EXPECT_EQ(item("queueRow1")->y(), 0.0);

    // Editing: the playing row cannot be removed, and the indicator says so.
    click("queueEdit");
    // Row 0 is the playing Two and row 2 is Three; removing them drops only Three and shows the
    // indicator for Two.
    click("queueRow0");
    click("queueRow2");
    EXPECT_EQ(context->queue()->selectionCount(), 2);
    grab(QStringLiteral("queue-edit-phone"));
    click("queueRemove");
    ASSERT_TRUE(test::waitUntil([&] { return item("indicator")->isVisible(); }, 5000));
    EXPECT_EQ(item("indicatorText")->property("text").toString(),
              QStringLiteral("Currently playing song can not be deleted."));
    EXPECT_EQ(order(), QStringLiteral("Two Four One")) << "the row after it went";
}

TEST_F(WindowTest, TheVolumeIconFollowsTheLevel) {
    playTone(QStringLiteral("Tone.wav"));
    ASSERT_TRUE(test::waitUntil([&] { return item("playerPage")->isVisible(); }, 5000));
    VolumeBoosterView& volume = app->effects().volumeBooster();
    click("volumeButton");
    ASSERT_TRUE(opened("volumeSheet"));
    click("volumeSwitch");
    ASSERT_TRUE(volume.isActive());

    QQuickItem* slider = item("volumeSlider");
    QQuickItem* icon = item("volumeIcon");
    const double y = slider->height() / 2;
    // The set counts the distinct icon sources seen across the four levels.
    std::set<QString> icons;
    QPoint at = slider->mapToScene(QPointF(slider->width() / 2, y)).toPoint();
    // Starting from the middle, the knob is dragged to 0%, 30%, 60% and 100%. At each stop the
    // icon must match iconLevel of the stored value, and the text must match percentageText.
    for (const double fraction : {0.0, 0.3, 0.6, 1.0}) {
        const QPoint to = slider->mapToScene(QPointF(slider->width() * fraction, y)).toPoint();
        drag(window, at, to);
        at = to;
        const QString source = icon->property("source").toUrl().toString();
        EXPECT_EQ(source, QStringLiteral("qrc:/Tonewell/icons/volume-%1.svg")
                              .arg(VolumeBoosterView::iconLevel(volume.volumeBoosterLastValue())))
            << "at " << fraction;
        EXPECT_EQ(item("volumeValue")->property("text").toString(), volume.percentageText());
        icons.insert(source);
    }
    // At the far right the stored value is 300, and the engine volume is 3.0, which is that value
    // divided by 100.
    EXPECT_EQ(volume.volumeBoosterLastValue(), 300.0f);
    EXPECT_FLOAT_EQ(app->audioManager().volume(), 3.0f);
    EXPECT_GE(icons.size(), 3u) << "the picture changes with the level";
    grab(QStringLiteral("volume-phone"));
}

TEST_F(WindowTest, DraggingTheSeekSliderHoldsTheTimeAndTheSliderFollowsPlaybackAfter) {
    playTone(QStringLiteral("Tone.wav"));
    ASSERT_TRUE(test::waitUntil([&] { return item("playerPage")->isVisible(); }, 5000));
    QQuickItem* seek = item("seekSlider");
    // The total time must first pass 4 seconds, so the 10% and 70% points stand for clearly
    // different times.
    ASSERT_TRUE(test::waitUntil([&] { return app->player().totalTime() > 4.0; }, 5000));

    const double y = seek->height() / 2;
    const QPoint from = seek->mapToScene(QPointF(seek->width() * 0.1, y)).toPoint();
    const QPoint to = seek->mapToScene(QPointF(seek->width() * 0.7, y)).toPoint();
    drag(window, from, to, false);
    ASSERT_TRUE(app->player().isSeeking());
    // The slider value and the page time are captured while the button is held, so later reports
    // can be compared against them.
    const double held = seek->property("value").toDouble();
    const double timeAtPress = app->player().currentTime();
    // The engine plays on meanwhile, but its reports leave the page alone.
    const int64_t position = app->audioManager().livePosition();
    ASSERT_TRUE(test::waitUntil(
        [&] { return app->audioManager().currentPosition() > position + 44100 / 2; }, 5000));
    EXPECT_EQ(app->player().currentTime(), timeAtPress);
    EXPECT_EQ(seek->property("value").toDouble(), held);
    QTest::mouseRelease(window, Qt::LeftButton, {}, to);
    EXPECT_FALSE(app->player().isSeeking());

    // Let go, the page seeks there and the slider follows the reports again.
    ASSERT_TRUE(test::waitUntil([&] { return app->player().currentTime() > held + 0.2; }, 5000));
    // Exact equality shows that the slider takes the page's time directly once seeking ends.
    EXPECT_EQ(seek->property("value").toDouble(), app->player().currentTime());
}

TEST_F(WindowTest, ThePlayerShowsTheEmbeddedCoverElseThePlaceholder) {
    const QColor red(0xE0, 0x3A, 0x3A);
    const QString m4a = home.filePath(QStringLiteral("Covered.m4a"));
    writeCoveredM4a(m4a, red);
    const QString wav = home.filePath(QStringLiteral("plain.wav"));
    test::writeWav(wav, {44100, 2}, test::sine({44100, 2}, 3.0, 440, 0.2));

    // A single-track array is set before playTrack, so the queue holds only the file under test.
    auto play = [&](const QString& path) {
        auto track =
            std::make_shared<Track>(QFileInfo(path).fileName(), std::nullopt, std::nullopt,
                                    QStringLiteral("00:00"), std::nullopt, std::nullopt,
                                    QUrl::fromLocalFile(path), std::nullopt, std::nullopt, false);
        app->playerBridge().setGlobalTracksArray({track});
        app->player().playTrack(track, true, true);
    };
    // The artwork's pixel at (fx, fy) of its size, once its image has come.
    auto artworkPixel = [&](double fx, double fy) {
        QQuickItem* artwork = item("artwork");
        EXPECT_TRUE(test::waitUntil(
            [&] {
                return artwork->property("status").toInt() == 1; /* Image.Ready */
            },
            5000));
        const QImage frame = window->grabWindow();
        const QPointF at =
            artwork->mapToScene(QPointF(artwork->width() * fx, artwork->height() * fy));
        // The grab may be larger than the window on scaled screens; the ratio of widths, such as 2
        // for a 2x grab, turns scene points into frame pixels.
        const qreal scale = frame.width() / qreal(window->width());
        return QColor(frame.pixel((at * scale).toPoint()));
    };

    play(m4a);
    ASSERT_TRUE(test::waitUntil([&] { return item("playerPage")->isVisible(); }, 5000));
    // The centre point and a point near the lower-left corner must both be red, so the cover fills
    // the artwork area.
    EXPECT_TRUE(near(artworkPixel(0.5, 0.5), red));
    EXPECT_TRUE(near(artworkPixel(0.1, 0.9), red));

    // Playing the WAV must change the artwork URL; otherwise the image would not reload.
    const QUrl covered = context->artwork();
    play(wav);
    ASSERT_NE(context->artwork(), covered);
    // The placeholder is drawn at 512 pixels, and each fraction becomes a pixel as 511 × fraction:
    // 0.1 gives 51 and 0.9 gives 459.
    const QImage placeholder = ArtworkProvider::placeholder(QSize(512, 512));
    for (const auto& [fx, fy] : {std::pair{0.1, 0.1}, std::pair{0.9, 0.9}}) {
        const QColor shown = artworkPixel(fx, fy);
        EXPECT_FALSE(near(shown, red)) << fx;
        EXPECT_TRUE(near(shown, placeholder.pixelColor(int(511 * fx), int(511 * fy))))
            << fx << ": " << shown.name().toStdString();
    }
}

// The cases run from most preferred to least: the track's own picture, then the file's embedded
// cover, then the placeholder. Bad or missing input must still give the placeholder.
TEST(ArtworkProviderTest, ATracksPictureComesFirstThenTheFilesCoverElseThePlaceholder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QColor red(0xE0, 0x3A, 0x3A);
    const QColor blue(0x30, 0x50, 0xD0);
    // A name with a colon, a hash and a non-ASCII letter still comes back whole.
    const QString covered = dir.filePath(QStringLiteral("Side: é #1.m4a"));
    writeCoveredM4a(covered, red);
    const QString plain = dir.filePath(QStringLiteral("plain.wav"));
    test::writeWav(plain, {44100, 2}, test::sine({44100, 2}, 0.5, 440, 0.2));
    const QString garbage = dir.filePath(QStringLiteral("garbage.mp3"));
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 4096 identical bytes under an .mp3 name make a file with no audio or cover to read.
        file.write(QByteArray(4096, '\x5a'));
    }
    // The blue picture is encoded as PNG in memory and passed as the track's artwork bytes.
    QByteArray bluePng;
    {
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(blue);
        QBuffer buffer(&bluePng);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(picture.save(&buffer, "PNG"));
    }
    // Only the artwork bytes vary between the tracks; title and every other field stay fixed.
    auto track = [](std::optional<QByteArray> artwork) {
        return std::make_shared<Track>(QStringLiteral("Song"), std::nullopt, std::nullopt,
                                       QString(), std::nullopt, std::move(artwork), std::nullopt,
                                       std::nullopt, std::nullopt, false);
    };
    const QImage placeholder = ArtworkProvider::placeholder(QSize(64, 64));
    const struct {
        const char* what;
        TrackRef track;
        QString file;
        std::optional<QColor> colour; ///< none: the placeholder
    } cases[] = {
        {"the track's own picture over the file's", track(bluePng), covered, blue},
        {"the file's cover", track(std::nullopt), covered, red},
        {"a file without one", track(std::nullopt), plain, std::nullopt},
        {"a file that is not audio", track(std::nullopt), garbage, std::nullopt},
        {"a file that is gone", track(std::nullopt), dir.filePath(QStringLiteral("gone.m4a")),
         std::nullopt},
        {"a picture that is not an image", track(QByteArray("not an image")), QString(),
         std::nullopt},
        {"no track", nullptr, QString(), std::nullopt},
    };
    for (const auto& c : cases) {
        // Every source, including the placeholder's, must use the image scheme; the path without
        // its leading slash is the id that imageFor resolves.
        const QUrl source = ArtworkProvider::sourceFor(c.track, c.file);
        ASSERT_EQ(source.scheme(), QStringLiteral("image")) << c.what;
        const QImage image = ArtworkProvider::imageFor(source.path().mid(1), QSize(64, 64));
        ASSERT_FALSE(image.isNull()) << c.what;
        // Images must fit the requested 64-pixel size.
        EXPECT_LE(image.width(), 64) << c.what;
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        if (c.colour)
            EXPECT_TRUE(near(centre, *c.colour)) << c.what << ": " << centre.name().toStdString();
        else
            EXPECT_EQ(image.pixelColor(8, 8), placeholder.pixelColor(8, 8)) << c.what;
    }
}

} // namespace
} // namespace tonewell
