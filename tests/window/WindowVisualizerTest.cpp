#include "WindowFixture.h"
#include "engine/AudioVisualizer.h"
#include "ui/VisualizerView.h"
#include "window/VisualizerCircle.h"

#include <memory>

namespace tonewell {
namespace {

using test::WindowTest;

bool near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
               std::abs(qBlue(a) - qBlue(b)) <
           24;
}

/// How far the drawing reaches right of the circle item's centre before the background shows:
/// the disc's radius, give or take the outline's width.
double drawnRadius(const QImage& image, QQuickItem* circle) {
    const QPoint centre =
        circle->mapToScene(QPointF(circle->width() / 2, circle->height() / 2)).toPoint();
    const QPoint corner = circle->mapToScene(QPointF(2, 2)).toPoint();
    const QRgb background = image.pixel(corner);
    EXPECT_FALSE(near(image.pixel(centre), background)) << "nothing drawn at the centre";
    int x = centre.x();
    while (x < image.width() && !near(image.pixel(x, centre.y()), background))
        ++x;
    return x - centre.x();
}

/// A 440 Hz tone at 0.2 (a level of about 0.47) with quieter partials high enough to move
/// the circle's outline, none of them where the outline crosses the row drawnRadius reads.
QString chord(const QString& path) {
    const AudioFormat format{44100, 2};
    std::vector<float> frames = test::sine(format, 5.0, 440, 0.2);
    for (double hz : {4000.0, 5500.0, 9000.0, 12000.0, 15000.0}) {
        const std::vector<float> partial = test::sine(format, 5.0, hz, 0.02);
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] += partial[i];
    }
    test::writeWav(path, format, frames);
    return path;
}

/// Waits for two more frames: the first may have been synchronised before the latest block.
bool twoFramesLater(QQuickWindow* window) {
    // Shared, since a frame queued before the disconnect may still be counted after the return.
    const auto frames = std::make_shared<int>(0);
    const auto counting = QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [frames] { ++*frames; }, Qt::QueuedConnection);
    const bool done = test::waitUntil([&] { return *frames >= 2; }, 5000);
    QObject::disconnect(counting);
    return done;
}

void openSheet(QQuickWindow* window) {
    QObject* sheet = window->findChild<QObject*>(QStringLiteral("visualizerSheet"));
    ASSERT_TRUE(sheet);
    QMetaObject::invokeMethod(sheet, "open");
}

TEST_F(WindowTest, TheCircleGrowsWithTheLoudness) {
    VisualizerView& view = app->visualizer();
    EXPECT_FALSE(view.isRunning());
    openSheet(window);
    ASSERT_TRUE(opened("visualizerSheet"));
    EXPECT_TRUE(view.isRunning());
    EXPECT_TRUE(app->audioVisualizer().isPlaying());
    const std::shared_ptr<AudioVisualizerCircle> circle = view.circle();
    ASSERT_TRUE(circle);
    QQuickItem* circleItem = item("visualizerCircle");
    ASSERT_TRUE(circleItem && circleItem->isVisible());
    EXPECT_FALSE(item("visualizerBars")->isVisible());

    // Nothing plays: the disc rests at its smallest.
    const float w = float(circleItem->width());
    const float h = float(circleItem->height());
    const double quiet = drawnRadius(window->grabWindow(), circleItem);
    EXPECT_NEAR(quiet, VisualizerCircle::discRadius(w, h, 0.3f), 4);

    auto track = std::make_shared<Track>(
        QStringLiteral("Chord"), QStringLiteral("Test Artist"), std::nullopt,
        QStringLiteral("00:00"), std::nullopt, std::nullopt,
        QUrl::fromLocalFile(chord(home.filePath(QStringLiteral("chord.wav")))), std::nullopt,
        std::nullopt, false);
    app->playerBridge().setGlobalTracksArray({track});
    app->player().playTrack(track, true, true);
    ASSERT_TRUE(test::waitUntil([&] { return circle->loudnessMagnitude() > 0.45f; }, 10000))
        << "loudness " << circle->loudnessMagnitude();
    ASSERT_TRUE(twoFramesLater(window)) << "the circle stopped asking for frames";
    const QImage loudImage = grab(QStringLiteral("visualizer-phone"));
    const double loud = drawnRadius(loudImage, circleItem);
    EXPECT_NEAR(loud, VisualizerCircle::discRadius(w, h, circle->loudnessMagnitude()), 4);
    EXPECT_GT(loud, quiet * 1.4);

    window->resize(1280, 800);
    ASSERT_TRUE(test::waitUntil([&] { return item("visualizerHolder")->width() > 1000; }, 5000));
    grab(QStringLiteral("visualizer-desktop"));
}

TEST_F(WindowTest, TheVisualizerSwitchAndNextStyle) {
    VisualizerView& view = app->visualizer();
    AudioVisualizer& visualizer = app->audioVisualizer();
    playTone(QStringLiteral("Bars.wav"));
    openSheet(window);
    ASSERT_TRUE(opened("visualizerSheet"));

    click("visualizerSwitch");
    EXPECT_FALSE(view.isVisualizerActive());
    EXPECT_FALSE(visualizer.isPlaying());
    EXPECT_TRUE(item("visualizerOff")->isVisible());
    EXPECT_FALSE(item("visualizerCircle")->isVisible());
    EXPECT_FALSE(item("visualizerNextStyle")->isEnabled());
    click("visualizerSwitch");
    EXPECT_TRUE(visualizer.isPlaying());
    EXPECT_TRUE(item("visualizerCircle")->isVisible());

    // The circle is last in the cycle: next comes the first bar style.
    const std::shared_ptr<AudioVisualizerCircle> firstCircle = view.circle();
    click("visualizerNextStyle");
    EXPECT_EQ(visualizer.currentStyle(), VisualizerStyle::style1);
    EXPECT_FALSE(item("visualizerCircle")->isVisible());
    ASSERT_TRUE(item("visualizerBars")->isVisible());
    // The bars follow the tone's level (about -17 dB of 60).
    QQuickItem* bar = item("visualizerBar0");
    ASSERT_TRUE(test::waitUntil([&] { return bar->height() > 20; }, 10000)) << bar->height();
    grab(QStringLiteral("visualizer-bars-phone"));

    for (VisualizerStyle style : {VisualizerStyle::style2, VisualizerStyle::style3,
                                  VisualizerStyle::style4, VisualizerStyle::style5}) {
        click("visualizerNextStyle");
        EXPECT_EQ(visualizer.currentStyle(), style);
        EXPECT_EQ(view.style(), int(style));
    }
    EXPECT_TRUE(item("visualizerCircle")->isVisible());
    EXPECT_NE(view.circle(), firstCircle) << "a new circle each time the circle style starts";
}

TEST_F(WindowTest, TheVisualizerStopsWhenClosedOrWhenAnotherPanelOpens) {
    VisualizerView& view = app->visualizer();
    QObject* sheet = window->findChild<QObject*>(QStringLiteral("visualizerSheet"));
    openSheet(window);
    ASSERT_TRUE(opened("visualizerSheet"));
    ASSERT_TRUE(app->audioVisualizer().isPlaying());

    ASSERT_TRUE(app->effects().openPanelAt(int(EffectPanel::bassBooster)));
    EXPECT_FALSE(app->audioVisualizer().isPlaying());
    EXPECT_FALSE(view.isShown());
    EXPECT_TRUE(test::waitUntil([&] { return !sheet->property("visible").toBool(); }, 5000));

    // Opened through the effect buttons' path, and closed by the user.
    ASSERT_TRUE(app->effects().openPanelAt(int(EffectPanel::visualizer)));
    openSheet(window);
    ASSERT_TRUE(opened("visualizerSheet"));
    EXPECT_TRUE(app->audioVisualizer().isPlaying());
    QMetaObject::invokeMethod(sheet, "close");
    ASSERT_TRUE(test::waitUntil([&] { return !view.isShown(); }, 5000));
    EXPECT_FALSE(app->audioVisualizer().isPlaying());
}

} // namespace
} // namespace tonewell
