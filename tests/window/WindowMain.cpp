#include <QGuiApplication>
#include <QQmlEngineExtensionPlugin>
#include <QQuickStyle>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(TonewellPlugin)

int main(int argc, char** argv) {
    // Offscreen and software-drawn wherever it runs (test discovery gets no environment of
    // its own), so a run needs no display and grabs the same pixels everywhere; the test script
    // runs them once more on an X display (Xvfb) with OpenGL, as a desktop draws them.
    if (qEnvironmentVariableIsEmpty("TONEWELL_WINDOW_TESTS_ON_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
    } else {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QGuiApplication gui(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
