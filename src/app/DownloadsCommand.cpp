/*
 * Runs the Downloads tab from the command line. On a terminal it redraws the whole screen whenever
 * the row model or the badge changes, and it quits on q. Otherwise it runs standard-input lines
 * one at a time through a CommandChannel. A command that needs something asynchronous (a remote
 * lookup, an empty download queue, durations still being read) sets a flag that holds back the
 * lines after it. The signal that clears the flag calls resume, which reruns next on a later
 * event-loop turn. The run ends through quit, which leaves the event loop with status 1 if any
 * command was refused or any download failed.
 */
#include "app/Application.h"
#include "app/Cli.h"
#include "app/CommandChannel.h"
#include "app/TerminalInput.h"
#include "import/DownloadManager.h"
#include "playback/PlayerPage.h"
#include "store/DirectoryManager.h"
#include "store/LibraryStore.h"
#include "ui/DeleteDownloadAlert.h"
#include "ui/DownloadsScreen.h"
#include "ui/MusicFolderModel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>
#include <unistd.h>

namespace tonewell {

namespace {

// The answer get gives when the download manager has no remote lookup or no download source.
const QString notSignedIn =
    QStringLiteral("not signed in to Dropbox; sign in with: tonewell dropbox login");

/// One row as the Downloads list shows it: a file with its duration and size, or a download
/// with its bar.
QString rowText(const MusicFolderModel& rows, int row) {
    // Fields are tab-separated and the name is escaped so it stays a single field. For a pending
    // row at progress 0.374, the int cast truncates 37.4 and the row reads NAME, a tab, then
    // "downloading 37%".
    const QModelIndex index = rows.index(row);
    const QString name = CommandChannel::escaped(rows.nameAt(row));
    if (!rows.isPendingAt(row))
        return name + u'\t' + index.data(MusicFolderModel::DurationTextRole).toString() + u'\t' +
               index.data(MusicFolderModel::SizeTextRole).toString();
    // A download whose progress is indeterminate shows no percentage.
    if (index.data(MusicFolderModel::IndeterminateRole).toBool())
        return name + QStringLiteral("\tdownloading");
    return name + QStringLiteral("\tdownloading %1%")
                      .arg(int(index.data(MusicFolderModel::ProgressRole).toDouble() * 100));
}

/// Whether every file on screen has its duration, so a listing shows them all.
bool durationsKnown(const MusicFolderModel& rows) {
    // Pending rows are skipped because only finished files carry a duration. An empty model counts
    // as fully known, so listing an empty folder never waits.
    for (int row = 0; row < rows.rowCount(); ++row)
        if (!rows.isPendingAt(row) &&
            rows.index(row).data(MusicFolderModel::DurationTextRole).toString().isEmpty())
            return false;
    return true;
}

/// `tonewell downloads`: the screen driven by lines on standard input, or shown live on a
/// terminal.
class DownloadsConsole : public QObject {
public:
    // Wires the download manager's and row model's signals to this console and registers the line
    // commands. It keeps references to the application, screen and streams, so all of them must
    // outlive it.
    DownloadsConsole(Application& app, DownloadsScreen& screen, CliIo& io, bool terminal)
        : m_app(app)
        , m_screen(screen)
        , m_io(io)
        , m_terminal(terminal) {
        DownloadManager& downloads = app.downloads();
        connect(&downloads, &DownloadManager::downloadFinished, this,
                [this](const QString& name, bool ok, const QString& error) {
                    // On a terminal the redrawn rows already show the result, so no line is
                    // printed. A download that ends with the error "Cancelled" is not counted as a
                    // failure.
                    if (m_terminal)
                        return;
                    if (ok)
                        say(QStringLiteral("Downloaded ") + CommandChannel::escaped(name));
                    else if (error != u"Cancelled")
                        fail(CommandChannel::escaped(name) + QStringLiteral(": ") + error);
                });
        // idle ends a wait begun by the wait command or by the end of input. A wait started by the
        // wait command lists the rows before the held lines go on.
        connect(&downloads, &DownloadManager::idle, this, [this] {
            if (m_waitingForQueue) {
                m_waitingForQueue = false;
                if (m_waitThenList)
                    list();
                resume();
            }
        });
        // A listing waits for the durations still being read, without an event loop of its own.
        const auto durationsArrived = [this] {
            // Only a pending listing reacts, and only once every file's duration is known. The
            // three signals cover values filling in, rows going away and a full reload of the
            // model.
            if (!m_listing || !durationsKnown(*m_screen.rows()))
                return;
            m_listing = false;
            printRows();
            resume();
        };
        connect(screen.rows(), &QAbstractItemModel::dataChanged, this, durationsArrived);
        connect(screen.rows(), &QAbstractItemModel::rowsRemoved, this, durationsArrived);
        connect(screen.rows(), &QAbstractItemModel::modelReset, this, durationsArrived);
        // Terminal mode redraws the whole screen on any row change or badge change.
        if (m_terminal) {
            const auto redraw = [this] { draw(); };
            connect(screen.rows(), &QAbstractItemModel::dataChanged, this, redraw);
            connect(screen.rows(), &QAbstractItemModel::rowsInserted, this, redraw);
            connect(screen.rows(), &QAbstractItemModel::rowsRemoved, this, redraw);
            connect(&screen, &DownloadsScreen::badgeChanged, this, redraw);
        }
        // Commands that print for themselves or wait return an empty answer, and next does not
        // print an empty answer.
        m_channel.add(QStringLiteral("list"), QStringLiteral("list"), [this](const QStringList&) {
            list();
            return QString();
        });
        m_channel.add(QStringLiteral("get"), QStringLiteral("get PATH..."),
                      [this](const QStringList& paths) { return get(paths); });
        m_channel.add(QStringLiteral("cancel"), QStringLiteral("cancel NAME"),
                      [this](const QStringList& args) { return cancel(args); });
        m_channel.add(QStringLiteral("play"), QStringLiteral("play NAME"),
                      [this](const QStringList& args) { return play(args); });
        m_channel.add(QStringLiteral("delete"), QStringLiteral("delete NAME"),
                      [this](const QStringList& args) { return remove(args); });
        m_channel.add(QStringLiteral("import"), QStringLiteral("import FILE..."),
                      [this](const QStringList& paths) { return import(paths); });
        m_channel.add(QStringLiteral("wait"), QStringLiteral("wait"), [this](const QStringList&) {
            waitForQueue(true);
            return QString();
        });
        m_channel.add(QStringLiteral("quit"), QStringLiteral("quit"), [this](const QStringList&) {
            quit();
            return QString();
        });
    }

    // 1 once any command was refused or any download failed, otherwise 0.
    int status() const { return m_failed ? Cli::kFailure : Cli::kOk; }

    // Lines are queued so that a line held back by a wait keeps its place ahead of the lines
    // received after it.
    void onLine(const QString& text) {
        m_lines << text;
        next();
    }
    void onKey(TerminalInput::Key key) {
        if (key == TerminalInput::Key::Quit)
            quit();
    }
    // Ending the input only sets the flag; next decides when the run may quit.
    void onInputEnded() {
        m_inputEnded = true;
        next();
    }
    void draw() {
        // Home, then each row over the last drawing, and the rest of the screen cleared.
        m_io.out << "\x1b[H\x1b[2J" << DownloadsScreen::screenTitle;
        if (!m_screen.badge().isEmpty())
            m_io.out << " (" << m_screen.badge() << ')';
        m_io.out << "\r\n\r\n";
        const MusicFolderModel& rows = *m_screen.rows();
        if (rows.rowCount() == 0)
            m_io.out << DownloadsScreen::emptyViewText << "\r\n";
        for (int row = 0; row < rows.rowCount(); ++row)
            m_io.out << rowText(rows, row) << "\r\n";
        m_io.out << "\r\nq quits\r\n";
        m_io.out.flush();
    }

private:
    void say(const QString& line) {
        m_io.out << line << '\n';
        m_io.out.flush();
    }
    void fail(const QString& message) {
        m_failed = true;
        say(CommandChannel::error(message));
    }
    // m_quit makes holding true, so no further line runs; the event loop is then asked to end with
    // the current status.
    void quit() {
        m_quit = true;
        QCoreApplication::exit(status());
    }

    /// A line is waiting: for the queue, a lookup or a listing's durations.
    bool holding() const { return m_quit || m_waitingForQueue || m_lookingUp || m_listing; }

    /// Goes on with the lines on the next turn of the event loop, out of the signal that ended
    /// the wait.
    void resume() {
        // The call is queued so that next runs after the signal handler that cleared the wait has
        // returned, not inside it.
        QMetaObject::invokeMethod(
            this, [this] { next(); }, Qt::QueuedConnection);
    }

    /// Runs the lines that came in, one by one; a line that waits holds back the ones after it.
    void next() {
        // A command may report through signals that land here again.
        if (m_inNext)
            return;
        // The scope guard clears the flag on every return path below.
        m_inNext = true;
        const auto done = qScopeGuard([this] { m_inNext = false; });
        // An answer starting with "error: " marks the run as failed; an empty answer is not
        // printed.
        while (!holding() && !m_lines.isEmpty()) {
            const QString answer = m_channel.execute(m_lines.takeFirst());
            if (answer.startsWith(u"error: "))
                m_failed = true;
            if (!answer.isEmpty())
                say(answer);
        }
        // Quitting waits until nothing holds, no lines are left and the input has ended.
        if (holding() || !m_lines.isEmpty() || !m_inputEnded)
            return;
        // The end of the input waits for the queue, as `wait` does.
        if (!m_app.downloads().dropboxSelectedTitlesArray().isEmpty()) {
            // Passing false means idle resumes the lines without listing, and the resumed next
            // then quits.
            waitForQueue(false);
            return;
        }
        quit();
    }

    // If the queue is already empty the wait ends at once, listing if asked. Otherwise
    // m_waitingForQueue holds the lines until idle clears it.
    void waitForQueue(bool thenList) {
        m_waitThenList = thenList;
        if (m_app.downloads().dropboxSelectedTitlesArray().isEmpty()) {
            if (thenList)
                list();
            return;
        }
        m_waitingForQueue = true;
    }

    /// Prints the rows once every file's duration is known; until then the lines wait.
    void list() {
        // The music folder is reloaded first, so files that have just landed appear in the
        // listing.
        m_screen.loadDirectoryFiles();
        if (durationsKnown(*m_screen.rows()))
            printRows();
        else
            m_listing = true;
    }

    // An empty folder prints the screen's empty-view text instead of rows, and the badge line
    // follows only when the badge is not empty.
    void printRows() {
        const MusicFolderModel& rows = *m_screen.rows();
        if (rows.rowCount() == 0)
            say(DownloadsScreen::emptyViewText);
        for (int row = 0; row < rows.rowCount(); ++row)
            say(rowText(rows, row));
        if (!m_screen.badge().isEmpty())
            say(QStringLiteral("Badge: ") + m_screen.badge());
    }

    QString get(const QStringList& paths) {
        if (paths.isEmpty())
            return CommandChannel::error(QStringLiteral("usage: get PATH..."));
        DownloadManager& downloads = m_app.downloads();
        // Both a remote lookup and a download source must be set; without either, the user is
        // treated as not signed in.
        if (!downloads.remoteLookup() || !downloads.downloadSource())
            return CommandChannel::error(notSignedIn);
        // The lines stay held until the lookup callback runs. The callback reports each lookup
        // error as a failure, queues what was found and then resumes.
        m_lookingUp = true;
        downloads.remoteLookup()(
            paths, this, [this](const QList<RemoteFile>& found, const QStringList& errors) {
                m_lookingUp = false;
                for (const QString& error : errors)
                    fail(error);
                // enqueue returns the names it accepted; each found file that is missing from that
                // list is reported as skipped.
                const QStringList queued = m_app.downloads().enqueue(found);
                for (const RemoteFile& file : found) {
                    const QString name = CommandChannel::escaped(file.name);
                    if (queued.contains(file.name))
                        say(QStringLiteral("Queued ") + name);
                    else
                        say(name + QStringLiteral(" is already in Music or queued; skipped"));
                }
                resume();
            });
        return {};
    }

    QString cancel(const QStringList& args) {
        if (args.size() != 1)
            return CommandChannel::error(QStringLiteral("usage: cancel NAME"));
        // rowOf gets the raw name, and only the reply text is escaped. Only a row that is still
        // pending can be cancelled.
        const int row = m_screen.rowOf(args[0]);
        if (row < 0 || !m_screen.rows()->isPendingAt(row))
            return CommandChannel::error(QStringLiteral("no download named ") +
                                         CommandChannel::escaped(args[0]));
        m_screen.cancel(row);
        return QStringLiteral("Cancelled ") + CommandChannel::escaped(args[0]);
    }

    /// The player, started on the configured output the first time something needs it.
    bool ensurePlayer() {
        // The player is started only once, and the error stream is handed to the start. The screen
        // is given the player bridge only after the start succeeds.
        if (!m_app.hasPlayer()) {
            if (!m_app.startPlayerOnConfiguredOutput(m_io.err))
                return false;
            m_screen.setPlayer(&m_app.playerBridge());
        }
        return true;
    }

    QString play(const QStringList& args) {
        if (args.size() != 1)
            return CommandChannel::error(QStringLiteral("usage: play NAME"));
        const QString name = CommandChannel::escaped(args[0]);
        const int row = m_screen.rowOf(args[0]);
        if (row < 0)
            return CommandChannel::error(QStringLiteral("no file named ") + name);
        // A row that is still downloading has no file to play yet.
        if (m_screen.rows()->isPendingAt(row))
            return CommandChannel::error(name + QStringLiteral(" is still downloading"));
        if (!ensurePlayer())
            return CommandChannel::error(QStringLiteral("no audio output"));
        // A file that cannot be opened is current but silent; what played before plays on.
        if (!m_screen.play(row) || m_app.player().currentTrackUnplayable())
            return CommandChannel::error(QStringLiteral("cannot play ") + name);
        return QStringLiteral("Playing ") + name;
    }

    QString remove(const QStringList& args) {
        if (args.size() != 1)
            return CommandChannel::error(QStringLiteral("usage: delete NAME"));
        const QString name = CommandChannel::escaped(args[0]);
        const int row = m_screen.rowOf(args[0]);
        if (row < 0 || m_screen.rows()->isPendingAt(row))
            return CommandChannel::error(QStringLiteral("no file named ") + name);
        // The player is started before deleting, on the same terms as play; with no audio output
        // the delete is refused.
        if (!ensurePlayer())
            return CommandChannel::error(QStringLiteral("no audio output"));
        // The delete goes through the screen's more-options menu: opening the menu for the row
        // lets deleteAction return the alert, which the unique_ptr owns from here on.
        m_screen.openMoreOptions(row);
        const std::unique_ptr<DeleteDownloadAlert> alert(m_screen.deleteAction());
        if (!alert)
            return CommandChannel::error(QStringLiteral("no file named ") + name);
        // confirm gives a message with an empty title when the delete succeeds; a titled message
        // is a refusal, and its message text becomes the error.
        if (const ScreenMessage refused = alert->confirm(); !refused.title.isEmpty())
            return CommandChannel::error(refused.message);
        return QStringLiteral("Deleted ") + name;
    }

    QString import(const QStringList& paths) {
        if (paths.isEmpty())
            return CommandChannel::error(QStringLiteral("usage: import FILE..."));
        QStringList answers;
        for (const QString& path : paths) {
            // Each path is imported on its own, so one refused file does not hide the results of
            // the others. The reply names a file by the last part of its path.
            const QStringList refused = m_screen.importFiles({path});
            if (refused.isEmpty())
                answers << QStringLiteral("Imported ") +
                               CommandChannel::escaped(path.section(u'/', -1));
            else
                answers << CommandChannel::error(refused.join(u' '));
        }
        // One refusal fails the run; the answer's first word says only about its first line.
        for (const QString& answer : answers)
            if (answer.startsWith(u"error: "))
                m_failed = true;
        // The per-file lines are joined into one answer, which next prints as a whole.
        return answers.join(u'\n');
    }

    Application& m_app;
    DownloadsScreen& m_screen;
    CliIo& m_io;
    bool m_terminal;
    CommandChannel m_channel;
    // Lines received but not yet run, in the order they arrived.
    QStringList m_lines;
    bool m_inputEnded = false;
    // Set while a wait is in progress, either from the wait command or from the end of input; idle
    // clears it.
    bool m_waitingForQueue = false;
    // Whether the ongoing wait should list the rows once the queue empties.
    bool m_waitThenList = false;
    bool m_lookingUp = false;
    // Set by list while durations are still missing; the row-model signals clear it and print the
    // rows.
    bool m_listing = false;
    bool m_quit = false;
    bool m_failed = false;
    // Re-entry guard for next, because a command can emit signals that call next again.
    bool m_inNext = false;
};

// Takes no arguments. It builds the screen and console, connects the terminal input to them and
// draws the first frame on a terminal. It then runs the event loop until quit and returns the
// loop's exit status.
int runDownloads(Application& app, const QStringList& args, CliIo& io) {
    if (!args.isEmpty()) {
        io.err << "usage: tonewell downloads\n";
        return Cli::kUsage;
    }
    // The play command's rule: keys on a terminal, lines otherwise.
    const bool terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    // The screen starts without a player; ensurePlayer gives it one on the first play or delete.
    DownloadsScreen screen(app.downloads(), app.directoryManager(), app.libraryStore(), nullptr,
                           {});
    DownloadsConsole console(app, screen, io, terminal);
    TerminalInput input(terminal);
    QObject::connect(&input, &TerminalInput::line, &console, &DownloadsConsole::onLine);
    QObject::connect(&input, &TerminalInput::key, &console, &DownloadsConsole::onKey);
    QObject::connect(&input, &TerminalInput::ended, &console, &DownloadsConsole::onInputEnded);
    // On a terminal the files are loaded and drawn before the first key can arrive.
    if (terminal) {
        screen.loadDirectoryFiles();
        console.draw();
    }
    input.start();
    const int status = QCoreApplication::exec();
    // Ends the last drawing with a newline so the shell prompt starts on a fresh line.
    if (terminal)
        io.out << Qt::endl;
    return status;
}

} // namespace

// Registers downloads; its help text lists the commands that DownloadsConsole registers on its
// channel.
CliCommand downloadsCommand() {
    return {QStringLiteral("downloads"),
            QStringLiteral("downloads          the Downloads tab: its files and download queue"),
            QStringLiteral(
                "Usage: tonewell downloads\n\n"
                "On a terminal: the music folder's files and the downloads on their way, with\n"
                "the tab's badge, kept current; q quits.\n"
                "Otherwise one command per line from standard input, each answered with what\n"
                "the screen shows (a refused one with a line starting \"error: \"):\n"
                "  list            the rows: NAME, duration and size, or a download's progress\n"
                "  get PATH...     queues Dropbox files (after tonewell dropbox login)\n"
                "  cancel NAME     stops a download or takes it off the queue\n"
                "  play NAME       plays the music folder's files from NAME on\n"
                "  delete NAME     deletes a file, and its entries from every playlist\n"
                "  import FILE...  copies audio files into the music folder\n"
                "  wait            waits until the queue is empty, then lists\n"
                "  quit\n"
                "At the end of the input it waits for the queue. Exit status 1 when a command\n"
                "was refused or a download failed.\n"),
            runDownloads};
}

} // namespace tonewell
