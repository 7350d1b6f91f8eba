/*
 * Starts the windowed player. It stops early when there is no display, then launches the
 * Application and its player and queues any files named on the command line. Only then does it
 * build the QML window around a WindowContext. Once the window exists, it ties the app's lifecycle
 * to it, turns SIGTERM, SIGINT and SIGHUP into an event-loop quit, and registers MPRIS controls
 * whose cover, raise and quit actions reach back into the app and the window. The order matters:
 * the context must exist before the QML loads, and the lifecycle and MPRIS handlers need the built
 * window.
 */
#include "app/AppPaths.h"
#include "app/Application.h"
#include "app/Cli.h"
#include "platform/session/MprisService.h"
#include "playback/PlayerBridge.h"
#include "playback/PlayerPage.h"
#include "playback/PlayerSessionRules.h"
#include "store/DirectoryManager.h"
#include "store/Track.h"
#include "window/ArtworkProvider.h"
#include "window/WindowContext.h"
#include "window/WindowLifecycle.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTextStream>

Q_IMPORT_QML_PLUGIN(TonewellPlugin)

Q_LOGGING_CATEGORY(lcWindow, "tonewell.window")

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

    // The player starts before any window exists. Its start-up notices go to standard error, and a
    // failure to start the configured output ends the process with kFailure before QML is touched.
    tonewell::Application app(tonewell::AppPaths::fromEnvironment());
    app.launch();
    for (const QString& notice : app.notices())
        err << "tonewell: " << notice << Qt::endl;
    if (!app.startPlayerOnConfiguredOutput(err))
        return tonewell::Cli::kFailure;

    // Files named on the command line (a file manager's "open with") play as one list.
    QList<tonewell::TrackRef> files;
    // mid(1) drops the program's own path, and every remaining argument becomes a local-file
    // track.
    for (const QString& path : QGuiApplication::arguments().mid(1))
        files << tonewell::Track::forLocalFile(path);
    if (!files.isEmpty()) {
        // The whole list is handed to the bridge before its first track plays, so the named files
        // form one list and not a single song.
        app.playerBridge().setGlobalTracksArray(files);
        app.player().playTrack(files.front(), true, true);
    }

    // The context is declared before the engine, so it is destroyed after it. It must also exist
    // before load(), because the QML's App singleton is reached through WindowContext::create.
    tonewell::WindowContext context(app);
    QQmlApplicationEngine engine;
    engine.load(tonewell::WindowContext::mainUrl());
    // rootObjects() is empty when the QML failed to load. The first root must also be a
    // QQuickWindow, or the run ends with kFailure.
    auto* window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(engine.rootObjects().front());
    if (!window) {
        err << "tonewell: the window could not be built" << Qt::endl;
        return tonewell::Cli::kFailure;
    }
    // Both calls need the built window and must come before exec(); quitOnTerminatingSignals is
    // meant to run once per process on the main thread.
    tonewell::WindowLifecycle lifecycle(app, *window);
    tonewell::WindowLifecycle::quitOnTerminatingSignals();

    // The desktop's media controls: MPRIS on the session bus, when there is one.
    app.sessionRules().setCoverSource([&app](const tonewell::TrackRef& track) {
        // The cover comes from the track's own URL when it is a local file. Otherwise the title is
        // looked up through the directory manager, and the file stays empty when neither gives
        // one.
        QString file;
        if (track && track->tracksURL && track->tracksURL->isLocalFile())
            file = track->tracksURL->toLocalFile();
        else if (track && track->title)
            file = app.directoryManager().findFile(*track->title).value_or(QString());
        const QUrl source = tonewell::ArtworkProvider::sourceFor(track, file);
        // sourceFor gives a URL whose path, without its leading slash, is the id imageFor
        // understands; the cover is asked for at 50 by 50.
        return tonewell::ArtworkProvider::imageFor(source.path().mid(1), QSize(50, 50));
    });
    tonewell::MprisService mpris(app.nowPlaying(), app.remoteCommands());
    // Raise restores a minimised window before raising it and asking for focus.
    mpris.setRaiseHandler([window] {
        window->showNormal();
        window->raise();
        window->requestActivate();
    });
    // Quit closes the window, so it takes the same route as the user closing it: the lifecycle's
    // close filter terminates the app.
    mpris.setQuitHandler([window] { window->close(); });
    mpris.setArtworkFolder(app.paths().cacheDir + QStringLiteral("/NowPlaying"));
    mpris.registerOn(QDBusConnection::sessionBus());
    // For scripts that wait for the window (the start-up benchmark, the tests).
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] { qCInfo(lcWindow) << "first frame shown"; }, Qt::SingleShotConnection);
    // exec returns once the loop quits, for example after a closed window or one of the three
    // signals written into the pipe.
    return QGuiApplication::exec();
}
