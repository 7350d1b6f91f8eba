#include "app/AppPaths.h"
#include "app/Application.h"
#include "app/Cli.h"
#include "platform/audio/output/AudioOutput.h"
#include "window/WindowContext.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickStyle>
#include <QTextStream>

Q_IMPORT_QML_PLUGIN(TonewellPlugin)

int main(int argc, char** argv) {
    tonewell::Cli::setUpLogging();
    QTextStream err(stderr);
    // Without a display Qt would abort; say what to do instead.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        err << "tonewell: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY "
               "is set); the player works from the command line too: see tonewell --help\n";
        return tonewell::Cli::kFailure;
    }
    QGuiApplication gui(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("tonewell"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tonewell"));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    tonewell::Application app(tonewell::AppPaths::fromEnvironment());
    app.launch();
    for (const QString& notice : app.notices())
        err << "tonewell: " << notice << Qt::endl;
    std::string notice;
    std::string error;
    auto output = tonewell::createAudioOutput(
        qEnvironmentVariable("TONEWELL_AUDIO_OUTPUT").toStdString(), &notice, &error);
    if (!output) {
        err << "tonewell: " << QString::fromStdString(error) << Qt::endl;
        return tonewell::Cli::kFailure;
    }
    if (!notice.empty())
        err << "tonewell: " << QString::fromStdString(notice) << Qt::endl;
    app.startPlayer(std::move(output));

    tonewell::WindowContext context(app);
    QQmlApplicationEngine engine;
    engine.load(tonewell::WindowContext::mainUrl());
    if (engine.rootObjects().isEmpty()) {
        err << "tonewell: the window could not be built" << Qt::endl;
        return tonewell::Cli::kFailure;
    }
    return QGuiApplication::exec();
}
