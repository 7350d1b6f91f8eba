/*
 * Implements the wifi-sync command with three verbs. With no verb, it runs an upload server on the
 * Wi-Fi Sync staging folder until SIGINT or SIGTERM. "staged" lists the folders and audio files
 * waiting in that folder. "move" moves the named staged files, or all of them, into the music
 * folder and registers each moved file with the downloads manager. runWifiSync dispatches on the
 * first argument. StopSignal turns either signal into a byte on a pipe, so serve can block on a
 * plain read until one arrives.
 */
#include "app/Application.h"
#include "app/Cli.h"
#include "import/DownloadManager.h"
#include "platform/files/FileName.h"
#include "store/DirectoryManager.h"
#include "wifisync/ServerAddress.h"
#include "wifisync/StagedAudio.h"
#include "wifisync/UploadServer.h"

#include <QHostAddress>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tonewell {

namespace {

// These are printed on stdout as status lines; the help text quotes both.
const QString kNoConnection = QStringLiteral("No Wi-Fi Connection");
const QString kCancelled = QStringLiteral("Session Cancelled");

/// A pipe the SIGINT and SIGTERM handlers write to, so the main thread can wait on it whichever
/// thread the signal lands on.
class StopSignal {
public:
    // If pipe2 fails, both ends are -1. wait() then returns at once, because read fails with an
    // error other than EINTR.
    StopSignal() {
        if (::pipe2(s_pipe, O_CLOEXEC) != 0)
            s_pipe[0] = s_pipe[1] = -1;
        // sa_flags is left at zero. The handlers that were in place are kept so the destructor can
        // put them back.
        struct sigaction action {};
        action.sa_handler = &StopSignal::handle;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &m_previousInt);
        ::sigaction(SIGTERM, &action, &m_previousTerm);
    }
    // The old handlers are restored before the pipe is closed, so a late signal reaches them
    // rather than a closed descriptor.
    ~StopSignal() {
        ::sigaction(SIGINT, &m_previousInt, nullptr);
        ::sigaction(SIGTERM, &m_previousTerm, nullptr);
        ::close(s_pipe[0]);
        ::close(s_pipe[1]);
    }
    // Copies are refused because each copy would restore the handlers and close the same static
    // pipe again.
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // Blocks until a byte arrives. A read interrupted by a signal is retried, and the retry then
    // finds the byte that the handler has just written.
    void wait() const {
        char byte = 0;
        while (::read(s_pipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
    }

private:
    // Does only a write, and puts errno back so the interrupted code sees its own value; a failed
    // write is ignored.
    static void handle(int) {
        const int saved = errno;
        const char byte = 1;
        [[maybe_unused]] const ssize_t wrote = ::write(s_pipe[1], &byte, 1);
        errno = saved;
    }

    // Static because a signal handler receives no object pointer.
    static inline int s_pipe[2] = {-1, -1};
    struct sigaction m_previousInt {};
    struct sigaction m_previousTerm {};
};

// The staging folder for all three verbs: the documents directory joined with the Wi-Fi Sync
// folder name.
QString stagingFolder(Application& app) {
    return app.paths().documentsDir + u'/' + DirectoryManager::wifiSyncFolderName;
}

int serve(Application& app, const QStringList& args, CliIo& io) {
    wifisync::UploadServerOptions options;
    // Port precedence is --port, then TONEWELL_WIFI_PORT, then 8080. Whichever wins is validated
    // only after all options are read.
    QString port = qEnvironmentVariable("TONEWELL_WIFI_PORT", QStringLiteral("8080"));
    Cli::OptionWalker walker(args);
    while (const auto option = walker.nextOption()) {
        // Every option takes a value. An unknown option followed by a value is reported as "is not
        // an option", and any option with no value as "needs a value".
        const auto value = walker.value();
        if ((*option != u"--port" && *option != u"--bind") || !value) {
            io.err << "tonewell wifi-sync: " << *option
                   << (value ? " is not an option" : " needs a value") << "; see --help\n";
            return Cli::kUsage;
        }
        if (*option == u"--port") {
            port = *value;
        } else if (QHostAddress(*value).protocol() != QAbstractSocket::IPv4Protocol) {
            io.err << "tonewell wifi-sync: --bind takes an IPv4 address, not '" << *value << "'\n";
            return Cli::kUsage;
        } else {
            options.bindAddress = value->toStdString();
        }
    }
    if (!walker.positional().isEmpty()) {
        io.err << "tonewell wifi-sync: unexpected '" << walker.positional().front() << "'\n";
        return Cli::kUsage;
    }
    bool ok = false;
    options.port = port.toInt(&ok);
    // The range 0..65535 is checked here. The printed URL is built from server.port() rather than
    // from this value.
    if (!ok || options.port < 0 || options.port > 65535) {
        io.err << "tonewell wifi-sync: the port must be a number from 0 to 65535, not '" << port
               << "'\n";
        return Cli::kUsage;
    }

    // Installed before the server starts, so a signal during start still leaves its byte and wait
    // returns at once.
    const StopSignal stop;
    wifisync::UploadServer server(FileName::encodeToStd(stagingFolder(app)), options);
    std::string error;
    if (!server.start(&error)) {
        io.out << kCancelled << Qt::endl;
        io.err << "tonewell wifi-sync: " << QString::fromStdString(error) << Qt::endl;
        return Cli::kFailure;
    }
    const QString url =
        wifisync::serverUrlText(QString::fromStdString(options.bindAddress), server.port());
    io.out << (url.isEmpty() ? kNoConnection : url) << Qt::endl;
    // Returns Cli::kOk after an interrupt; uploads still running are dropped by stop.
    stop.wait();
    server.stop();
    return Cli::kOk;
}

int staged(Application& app, CliIo& io) {
    const wifisync::StagedListing listing = wifisync::listStaged(stagingFolder(app));
    // Folders come first, each with a trailing slash, then the audio files.
    for (const QString& folder : listing.folders)
        io.out << folder << "/\n";
    for (const QString& file : listing.audioFiles)
        io.out << file << '\n';
    io.out.flush();
    return Cli::kOk;
}

int move(Application& app, const QStringList& args, CliIo& io) {
    QStringList names = args;
    // --all counts only as the sole argument. Next to other names, it is treated as a name and
    // fails the checks below.
    if (args == QStringList{QStringLiteral("--all")}) {
        names = wifisync::listStaged(stagingFolder(app)).audioFiles;
    } else {
        // Only the first "--" is removed. Every name must pass both checks, and the first failure
        // aborts before anything is moved.
        names.removeOne(QStringLiteral("--"));
        for (const QString& name : names) {
            if (!wifisync::isStagedAudioName(name) || !DirectoryManager::safeFileName(name)) {
                io.err << "tonewell wifi-sync: '" << name << "' is not a staged audio file\n";
                return Cli::kUsage;
            }
        }
    }
    // Reached with "--all" on an empty folder, or with "move --" and nothing else.
    if (names.isEmpty())
        return Cli::kOk; // the button does nothing with no file ticked
    const wifisync::StagedMove result =
        wifisync::moveStaged(stagingFolder(app), app.directoryManager().ensureMusicFolder(), names);
    for (const QString& name : result.moved)
        app.downloads().addLocalFile(name);
    for (const QString& alert : result.alerts)
        io.out << alert << '\n';
    io.out.flush();
    return Cli::kOk;
}

int runWifiSync(Application& app, const QStringList& args, CliIo& io) {
    // "staged" or "move" with the wrong number of arguments gets the short usage line rather than
    // falling through to serve.
    if (args.value(0) == u"staged" && args.size() == 1)
        return staged(app, io);
    if (args.value(0) == u"move" && args.size() >= 2)
        return move(app, args.mid(1), io);
    if (args.value(0) == u"staged" || args.value(0) == u"move") {
        io.err << "usage: tonewell wifi-sync staged | move NAME...|--all\n";
        return Cli::kUsage;
    }
    return serve(app, args, io);
}

} // namespace

CliCommand wifiSyncCommand() {
    return {
        QStringLiteral("wifi-sync"),
        QStringLiteral("wifi-sync [--port N] [--bind ADDR]|staged|move  upload from a browser"),
        QStringLiteral(
            "Usage: tonewell wifi-sync [--port N] [--bind ADDR]\n"
            "       tonewell wifi-sync staged\n"
            "       tonewell wifi-sync move NAME...|--all\n\n"
            "Without a verb: serves the upload page for the Wi-Fi Sync folder on port N (else\n"
            "TONEWELL_WIFI_PORT, else 8080), on every IPv4 interface unless --bind names one.\n"
            "Prints the address to open in a browser (or \"No Wi-Fi Connection\") and runs\n"
            "until interrupted; uploads still in progress then are dropped. When the server\n"
            "cannot start it prints \"Session Cancelled\" and the reason, and exits with 1.\n"
            "staged: the folders (NAME/) and the audio files waiting in the Wi-Fi Sync folder.\n"
            "move: moves the named staged files (or all of them) into the music folder, never\n"
            "replacing a file there, and prints what the app would say.\n"),
        runWifiSync, true};
}

} // namespace tonewell
