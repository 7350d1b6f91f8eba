/*
 * Runs the dropbox subcommand: runDropbox picks login, logout, ls or get by the first argument and
 * passes the rest on. Each action starts an asynchronous call on the application's Dropbox client
 * and runs a local QEventLoop until the callback quits it, so the command blocks like a plain
 * program. get also queues the files in the shared DownloadManager and draws a progress bar per
 * file on a terminal. While it runs, a self-pipe read by a socket notifier turns each Ctrl-C into
 * cancelling the file being downloaded.
 */
#include "app/Application.h"
#include "app/Cli.h"
#include "app/ProgressBar.h"
#include "import/DownloadManager.h"
#include "import/DropboxClient.h"
#include "import/DropboxSignIn.h"
#include "store/DirectoryManager.h"

#include <QEventLoop>
#include <QProcess>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tonewell {

namespace {

// The text shown by tonewell dropbox --help; runDropbox itself only points to it.
const char* const dropboxHelp =
    "Usage: tonewell dropbox login [--no-browser]\n"
    "       tonewell dropbox logout\n"
    "       tonewell dropbox ls [PATH]\n"
    "       tonewell dropbox get PATH...\n\n"
    "login   prints the Dropbox sign-in address on a line of its own, opens it in the browser\n"
    "        (not with --no-browser) and waits up to 5 minutes for the sign-in to come back.\n"
    "logout  signs out: the token is revoked and deleted.\n"
    "ls      lists a Dropbox folder (the root without PATH): its folders as NAME/, then its\n"
    "        audio files.\n"
    "get     downloads audio files into the music folder one after the other, as the Download\n"
    "        button does; a name already in the music folder is skipped. Ctrl-C cancels the\n"
    "        file being downloaded.\n\n"
    "The sign-in is kept in the Secret Service, or where none runs in dropbox.token in the\n"
    "settings folder. The app key is TONEWELL_DROPBOX_APP_KEY (or the build's); the addresses\n"
    "are TONEWELL_DROPBOX_API_URL, TONEWELL_DROPBOX_CONTENT_URL and TONEWELL_DROPBOX_AUTH_URL.\n\n"
    "Exit status: 0 done (get: every file landed), 1 failure or not signed in, 2 bad usage.\n";

// The title and message the browser shows for a failed listing, repeated on the error stream.
const QString networkIssues = QStringLiteral("Network Issues");
const QString networkIssuesMessage =
    QStringLiteral("Please check your internet connection and try again.");

// The shared answer of ls and get when no sign-in is stored, with exit status 1.
int notSignedIn(CliIo& io) {
    io.err << "tonewell dropbox: not signed in to Dropbox; run tonewell dropbox login first"
           << Qt::endl;
    return Cli::kFailure;
}

// Any argument other than --no-browser is a usage error. The address is printed before the browser
// is tried, so it can still be opened by hand when xdg-open cannot start.
int login(Application& app, const QStringList& args, CliIo& io) {
    bool openBrowser = true;
    for (const QString& arg : args) {
        if (arg == u"--no-browser") {
            openBrowser = false;
        } else {
            io.err << "tonewell dropbox login: unknown argument '" << arg
                   << "'; see tonewell dropbox --help" << Qt::endl;
            return Cli::kUsage;
        }
    }
    DropboxSignIn signIn(app.dropbox());
    QString error;
    // start fills error when it fails, and nothing is printed to standard output in that case.
    if (!signIn.start(&error)) {
        io.err << "tonewell dropbox login: " << error << Qt::endl;
        return Cli::kFailure;
    }
    io.out << signIn.authorizeUrl().toString(QUrl::FullyEncoded) << Qt::endl;
    if (openBrowser &&
        !QProcess::startDetached(QStringLiteral("xdg-open"),
                                 {signIn.authorizeUrl().toString(QUrl::FullyEncoded)}))
        io.err << "tonewell dropbox login: cannot open a browser; open the address above"
               << Qt::endl;
    // Blocks until DropboxSignIn emits finished. outcome starts as Error, so if the loop ends
    // without that signal the command reports a failure.
    QEventLoop loop;
    DropboxSignIn::Outcome outcome = DropboxSignIn::Outcome::Error;
    QObject::connect(&signIn, &DropboxSignIn::finished, &loop,
                     [&](DropboxSignIn::Outcome result, const QString& why) {
                         outcome = result;
                         error = why;
                         loop.quit();
                     });
    loop.exec();
    switch (outcome) {
    case DropboxSignIn::Outcome::Success:
        app.notificationCenter().post(QStringLiteral("DROPBOX_LOGIN_SUCCESS"));
        io.out << "Signed in to Dropbox." << Qt::endl;
        return Cli::kOk;
    case DropboxSignIn::Outcome::Cancelled:
        io.err << "tonewell dropbox login: the sign-in was cancelled" << Qt::endl;
        return Cli::kFailure;
    // Error breaks out of the switch to the final lines, which print the reason passed with
    // finished.
    case DropboxSignIn::Outcome::Error:
        break;
    }
    io.err << "tonewell dropbox login: " << error << Qt::endl;
    return Cli::kFailure;
}

// Waits for the client's logout callback before confirming. The command always exits with status
// 0.
int logout(Application& app, CliIo& io) {
    QEventLoop loop;
    app.dropbox().logout(&loop, [&] { loop.quit(); });
    loop.exec();
    io.out << "Signed out of Dropbox." << Qt::endl;
    return Cli::kOk;
}

/// What the browser shows when a listing fails; a revoked sign-in has been signed out.
int listingFailed(const DropboxClient::Failure& failure, CliIo& io) {
    // Prints the Network Issues title and message first, then the failure's own text. A revoked
    // token adds a hint to sign in again.
    io.err << networkIssues << '\n' << networkIssuesMessage << '\n';
    io.err << "tonewell dropbox: " << failure.message << Qt::endl;
    if (failure.revoked)
        io.err << "tonewell dropbox: signed out; run tonewell dropbox login" << Qt::endl;
    return Cli::kFailure;
}

// Takes at most one PATH; without one, args.value(0) passes an empty QString to listFolder.
int list(Application& app, const QStringList& args, CliIo& io) {
    if (args.size() > 1) {
        io.err << "tonewell dropbox ls: one PATH at most" << Qt::endl;
        return Cli::kUsage;
    }
    if (!app.dropbox().isSignedIn())
        return notSignedIn(io);
    QEventLoop loop;
    std::optional<DropboxClient::ListResult> result;
    app.dropbox().listFolder(args.value(0), &loop, [&](DropboxClient::ListResult answer) {
        result = std::move(answer);
        loop.quit();
    });
    loop.exec();
    // The result is a variant holding either a Failure or the folder's entries.
    if (const auto* failure = std::get_if<DropboxClient::Failure>(&*result))
        return listingFailed(*failure, io);
    const auto& entries = std::get<QList<DropboxEntry>>(*result);
    // Two passes over the entries: first the folders with a trailing slash, then only the files
    // whose names pass isAudioName. Other files are left out.
    for (const DropboxEntry& entry : entries) {
        if (entry.isFolder)
            io.out << entry.name << "/\n";
    }
    for (const DropboxEntry& entry : entries) {
        if (!entry.isFolder && DropboxClient::isAudioName(entry.name))
            io.out << entry.name << '\n';
    }
    io.out.flush();
    return Cli::kOk;
}

/// SIGINT as an event: each Ctrl-C cancels the file being downloaded.
class InterruptPipe {
public:
    // A signal handler can only do async-signal-safe work, so it writes one byte to a non-blocking
    // pipe, and the notifier turns that byte into a Qt event. If pipe2 fails, no handler is
    // installed and notifier stays null.
    InterruptPipe() {
        if (::pipe2(s_fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        // SA_RESTART restarts system calls that the signal interrupts. The previous action is
        // saved so the destructor can put it back.
        struct sigaction action {};
        action.sa_handler = [](int) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t written = ::write(s_fds[1], &byte, 1);
        };
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, &m_previous);
        m_notifier = std::make_unique<QSocketNotifier>(s_fds[0], QSocketNotifier::Read);
    }
    // Undoes only what the constructor set up; with no notifier, nothing was installed.
    ~InterruptPipe() {
        if (!m_notifier)
            return;
        m_notifier.reset();
        ::sigaction(SIGINT, &m_previous, nullptr);
        ::close(s_fds[0]);
        ::close(s_fds[1]);
    }
    QSocketNotifier* notifier() const { return m_notifier.get(); }
    // Empties the non-blocking pipe so that bytes from earlier presses do not keep the notifier
    // firing; read stops the loop once nothing is left.
    void drain() {
        char bytes[16];
        while (::read(s_fds[0], bytes, sizeof bytes) > 0) {
        }
    }

private:
    // Static because the capture-less handler is a plain function and can only reach the write end
    // this way.
    static inline int s_fds[2] = {-1, -1};
    struct sigaction m_previous {};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// Looks up the paths, queues the files found and runs the loop until each queued name has finished
// or been cancelled. It exits with 0 only when no path was refused and every found file was queued
// and landed.
int get(Application& app, const QStringList& paths, CliIo& io) {
    if (paths.isEmpty()) {
        io.err << "tonewell dropbox get: name at least one PATH; see tonewell dropbox --help"
               << Qt::endl;
        return Cli::kUsage;
    }
    if (!app.dropbox().isSignedIn())
        return notSignedIn(io);
    // Ctrl-C from here on cancels the running file instead of ending the command.
    InterruptPipe interrupts;

    QEventLoop loop;
    QList<RemoteFile> files;
    QStringList refused;
    // The same QEventLoop serves the lookup here and the downloads later.
    app.dropbox().lookUpFiles(paths, &loop, [&](QList<RemoteFile> found, QStringList why) {
        files = std::move(found);
        refused = std::move(why);
        loop.quit();
    });
    loop.exec();
    for (const QString& line : refused)
        io.err << "tonewell dropbox get: " << line << Qt::endl;
    // A lookup can leave the client signed out. This is reported, and whatever was found is still
    // queued.
    if (!app.dropbox().isSignedIn())
        io.err << "tonewell dropbox: signed out; run tonewell dropbox login" << Qt::endl;

    DownloadManager& downloads = app.downloads();
    const QStringList queued = downloads.enqueue(files);
    // For example, 3 files found and 2 queued with no refusals gives false before any download
    // starts.
    bool allLanded = refused.isEmpty() && queued.size() == files.size();
    for (const RemoteFile& file : files) {
        // A skipped name is explained by whether the music folder already holds a file of that
        // name.
        if (!queued.contains(file.name)) {
            io.err << "tonewell dropbox get: " << file.name
                   << (app.directoryManager().findFile(file.name)
                           ? QStringLiteral(" is already in Music; skipped")
                           : QStringLiteral(" is queued already or not a usable name; skipped"))
                   << Qt::endl;
        }
    }
    // There is nothing to wait for: an empty lookup with no refusals returns 0, and any refusal or
    // skip returns 1.
    if (queued.isEmpty())
        return allLanded ? Cli::kOk : Cli::kFailure;

    // Progress bars are drawn only when standard output is a terminal; otherwise only the
    // Downloaded lines and the error lines appear.
    const bool terminal = isatty(STDOUT_FILENO);
    std::unique_ptr<ProgressBar> bar;
    QString barName;
    QStringList left = queued;
    QObject::connect(&downloads, &DownloadManager::progressChanged, &loop,
                     [&](const QString& name, double fraction) {
                         if (!terminal)
                             return;
                         // A new name closes the previous bar and starts a 1000-step bar under a
                         // line with the name. A fraction of 0.25 becomes step 250.
                         if (barName != name) {
                             if (bar)
                                 bar->done();
                             io.out << name << '\n';
                             bar = std::make_unique<ProgressBar>(io.out, 1000, true);
                             barName = name;
                         }
                         // A negative fraction leaves the bar where it is.
                         if (fraction >= 0)
                             bar->update(static_cast<int64_t>(fraction * 1000));
                     });
    QObject::connect(&downloads, &DownloadManager::downloadFinished, &loop,
                     [&](const QString& name, bool ok, const QString& error) {
                         // Only names queued by this run count, and each one counts once; finishes
                         // of other downloads are ignored.
                         if (!left.removeOne(name))
                             return;
                         if (bar && barName == name) {
                             bar->done();
                             bar.reset();
                             barName.clear();
                         }
                         if (ok) {
                             io.out << "Downloaded " << name << Qt::endl;
                         } else {
                             allLanded = false;
                             // An empty error is reported as Cancelled.
                             io.err << "tonewell dropbox get: " << name << ": "
                                    << (error.isEmpty() ? QStringLiteral("Cancelled") : error)
                                    << Qt::endl;
                         }
                         if (left.isEmpty())
                             loop.quit();
                     });
    if (QSocketNotifier* notifier = interrupts.notifier()) {
        QObject::connect(notifier, &QSocketNotifier::activated, &loop, [&] {
            interrupts.drain();
            // The first name in the manager's running list is taken to be the file now
            // downloading.
            const QStringList& running = downloads.dropboxSelectedTitlesArray();
            if (downloads.dropboxDownloading() && !running.isEmpty()) {
                const QString name = running.front();
                downloads.cancelDownload(name);
                // A cancelled file reports no end of its own.
                if (left.removeOne(name)) {
                    allLanded = false;
                    if (bar) {
                        bar->done();
                        bar.reset();
                        barName.clear();
                    }
                    io.err << "tonewell dropbox get: " << name << ": Cancelled" << Qt::endl;
                    if (left.isEmpty())
                        loop.quit();
                }
            }
        });
    }
    // Runs until every name in left has finished or been cancelled.
    loop.exec();
    return allLanded ? Cli::kOk : Cli::kFailure;
}

// logout accepts no further words; with extra words it falls through to the unknown-action
// message.
int runDropbox(Application& app, const QStringList& args, CliIo& io) {
    const QString action = args.value(0);
    const QStringList rest = args.mid(1);
    if (action == u"login")
        return login(app, rest, io);
    if (action == u"logout" && rest.isEmpty())
        return logout(app, io);
    if (action == u"ls")
        return list(app, rest, io);
    if (action == u"get")
        return get(app, rest, io);
    io.err << "tonewell dropbox: "
           << (action.isEmpty() ? QStringLiteral("name an action")
                                : QStringLiteral("unknown action '%1'").arg(action))
           << "; see tonewell dropbox --help" << Qt::endl;
    return Cli::kUsage;
}

} // namespace

// Registers dropbox with its one-line synopsis, the help text above and runDropbox as its runner.
CliCommand dropboxCommand() {
    return {QStringLiteral("dropbox"),
            QStringLiteral("dropbox login|logout|ls [PATH]|get PATH...  sign in to Dropbox, "
                           "browse it, download audio files"),
            QString::fromUtf8(dropboxHelp), runDropbox};
}

} // namespace tonewell
