/*
 * Plays a list of radio stations from the command line until the user quits. runRadioPlay builds
 * the audio session, the radio manager and a RadioPlayerPage, then drives the page from standard
 * input inside QCoreApplication::exec. RadioConsole sits between the page and the user: it turns
 * the page's change signals into output and turns keys or command lines into page actions. On a
 * terminal each change only redraws one status line; on a pipe each change is written as a
 * tab-separated line, and each input line goes through a CommandChannel whose answer is written
 * back. Remote commands reach the page through notification-center observers and through the MPRIS
 * service on the session bus, and any quit ends exec, whose status runRadioPlay returns.
 */
#include "app/RadioPlayCommand.h"

#include "app/Application.h"
#include "app/Cli.h"
#include "app/CommandChannel.h"
#include "app/TerminalInput.h"
#include "platform/net/Reachability.h"
#include "platform/session/MprisService.h"
#include "platform/session/NowPlaying.h"
#include "platform/session/PulseAudioSession.h"
#include "platform/session/RemoteCommands.h"
#include "platform/session/ScriptedAudioSession.h"
#include "playback/RadioManager.h"
#include "playback/RadioPlayerPage.h"
#include "radio/RadioAPIManager.h"
#include "store/LibraryStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTextStream>
#include <unistd.h>

namespace tonewell {

namespace {

/// The radio player page as the command line has it: a status line on a terminal, or one line
/// per change and a command channel on a pipe.
class RadioConsole : public QObject {
public:
    // Everything is connected here, before runRadioPlay calls playList, so the first
    // stationChanged is already seen. Every channel command answers with status() except quit and
    // a refused previous. The page and the stream are held by reference and are not owned.
    RadioConsole(RadioPlayerPage& page, QTextStream& out, bool terminal)
        : m_page(page)
        , m_out(out)
        , m_terminal(terminal) {
        connect(&page, &RadioPlayerPage::stationChanged, this, [this] {
            say(QStringLiteral("station\t%1\t%2")
                    .arg(CommandChannel::escaped(m_page.name()),
                         CommandChannel::escaped(m_page.subtitle())));
        });
        connect(&page, &RadioPlayerPage::bufferingChanged, this, [this] {
            // Buffering changes are reported only while the page is playing, so a paused station
            // prints nothing when its buffer state flips.
            if (m_page.isPlaying())
                say(m_page.isBuffering() ? QStringLiteral("buffering") : QStringLiteral("playing"));
        });
        connect(&page, &RadioPlayerPage::streamTitleChanged, this, [this] {
            // An empty stream title prints no line.
            if (!m_page.streamTitle().isEmpty())
                say(QStringLiteral("title\t") + CommandChannel::escaped(m_page.streamTitle()));
        });
        connect(&page, &RadioPlayerPage::stalledChanged, this, [this] {
            if (m_page.isStalled())
                say(QStringLiteral("stalled\t") + m_page.stalledText());
        });
        connect(&page, &RadioPlayerPage::alertRequested, this,
                [this](const QString& title, const QString& message) {
                    say(QStringLiteral("alert\t%1\t%2").arg(title, message));
                });
        m_channel.add(QStringLiteral("pause"), QStringLiteral("pause"), [this](const QStringList&) {
            m_page.playerPlayToPause();
            return status();
        });
        m_channel.add(QStringLiteral("resume"), QStringLiteral("resume"),
                      [this](const QStringList&) {
                          m_page.playerPauseToPlay();
                          return status();
                      });
        m_channel.add(QStringLiteral("next"), QStringLiteral("next"), [this](const QStringList&) {
            m_page.btnNextAction();
            return status();
        });
        m_channel.add(QStringLiteral("previous"), QStringLiteral("previous"),
                      [this](const QStringList&) {
                          // When the page has no earlier station the command answers with an error
                          // and the page action is not called.
                          if (!m_page.isPreviousEnabled())
                              return CommandChannel::error(
                                  QStringLiteral("no station played before this one"));
                          m_page.btnPreviousAction();
                          return status();
                      });
        m_channel.add(QStringLiteral("status"), QStringLiteral("status"),
                      [this](const QStringList&) { return status(); });
        // The empty answer is skipped by onLine, because quit has already flushed the stream and
        // asked the event loop to return.
        m_channel.add(QStringLiteral("quit"), QStringLiteral("quit"), [this](const QStringList&) {
            quit(Cli::kOk);
            return QString();
        });
    }

    /// playing|paused|buffering <TAB> station <TAB> stream title.
    QString status() const {
        // Playing is checked first, so a paused page reports paused even while buffering. For
        // example, playing and not buffering gives "playing<TAB>name<TAB>title", with an empty
        // last field when there is no stream title.
        const QString state = !m_page.isPlaying()    ? QStringLiteral("paused")
                              : m_page.isBuffering() ? QStringLiteral("buffering")
                                                     : QStringLiteral("playing");
        return QStringLiteral("%1\t%2\t%3")
            .arg(state, CommandChannel::escaped(m_page.name()),
                 CommandChannel::escaped(m_page.streamTitle()));
    }

    // An empty answer from the channel prints nothing; any other answer is one output line.
    void onLine(const QString& line) {
        const QString answer = m_channel.execute(line);
        if (!answer.isEmpty())
            say(answer);
    }

    // Every key ends with a redraw, so the status line shows the result of the action at once.
    // Shuffle, Repeat, Left, Right and Other reach the default branch and only redraw.
    void onKey(TerminalInput::Key key) {
        switch (key) {
        case TerminalInput::Key::Space:
            m_page.btnPlayPauseAction();
            break;
        case TerminalInput::Key::Next:
            m_page.btnNextAction();
            break;
        case TerminalInput::Key::Previous:
            m_page.btnPreviousAction();
            break;
        case TerminalInput::Key::Quit:
            quit(Cli::kOk);
            break;
        default:
            break;
        }
        drawStatus();
    }

    // On a terminal the newline moves what follows below the status line. QCoreApplication::exit
    // only asks the loop to return with this status; exec returns it later.
    void quit(int status) {
        if (m_terminal)
            m_out << '\n';
        m_out.flush();
        QCoreApplication::exit(status);
    }

private:
    // On a terminal the event text is dropped, and the status line is redrawn from the page's
    // current state instead.
    void say(const QString& line) {
        if (m_terminal) {
            drawStatus();
            return;
        }
        m_out << line << '\n';
        m_out.flush();
    }

    void drawStatus() {
        if (!m_terminal)
            return;
        // One symbol is shown while playing and another while paused, followed by the station
        // name.
        QString text =
            (m_page.isPlaying() ? QStringLiteral("\u25B6 ") : QStringLiteral("\u23F8 ")) +
            m_page.name();
        if (!m_page.streamTitle().isEmpty())
            text += QStringLiteral(" \u2014 ") + m_page.streamTitle();
        // A stall takes precedence over buffering, so at most one bracketed note is shown.
        if (m_page.isStalled())
            text += QStringLiteral("  [") + m_page.stalledText() + u']';
        else if (m_page.isBuffering())
            text += QStringLiteral("  [buffering]");
        // A carriage return plus the ANSI erase-line sequence overwrite the previous status in
        // place instead of scrolling.
        m_out << "\r\x1b[2K" << text;
        m_out.flush();
    }

    RadioPlayerPage& m_page;
    QTextStream& m_out;
    bool m_terminal;
    CommandChannel m_channel;
};

} // namespace

// An out-of-range index is a usage error before anything is built. All the objects below live in
// this frame, and locals are destroyed in reverse order of declaration. The console and the input
// are therefore destroyed before the page they point at.
int runRadioPlay(Application& app, QList<RadioChannelResponse> list, int index, QTextStream& out) {
    if (index < 0 || index >= list.size())
        return Cli::kUsage;
    // The stream plays on the output TONEWELL_AUDIO_OUTPUT names; the sound server's session
    // follows it there, as it follows the music player.
    const QString output = qEnvironmentVariable("TONEWELL_AUDIO_OUTPUT");
    std::unique_ptr<AudioSession> session;
    // An empty value or "pulse" selects the sound-server session; any other value selects the
    // scripted session.
    if (output.isEmpty() || output == u"pulse")
        session = std::make_unique<PulseAudioSession>();
    else
        session = std::make_unique<ScriptedAudioSession>();
    NowPlaying nowPlaying;
    RemoteCommands commands;
    const std::unique_ptr<net::Reachability> reachability = net::createSystemReachability();
    // Each stream the manager opens gets a new player whose user agent carries the application
    // version.
    RadioManager manager(*reachability, [](const QUrl& url) {
        StreamPlayerOptions options;
        options.userAgent = QStringLiteral("Tonewell/") + Application::version();
        return std::make_unique<StreamPlayer>(url, options);
    });
    NotificationCenter& center = app.notificationCenter();
    RadioPlayerPage page(manager, app.playQueue(), &app.libraryStore(), *session, nowPlaying,
                         commands, [&center](const QString& name) { center.post(name); });
    // Click reports are wired only when the radio API configuration reports no problem.
    if (app.radioAPI().config().problem.isEmpty())
        page.setClickReport([&app](const QString& uuid) { app.radioAPI().reportClick(uuid); });
    // Binds a notification name to a page action, with the page as the observer context. The
    // lambda captures the page by reference and the member-function pointer by value.
    const auto observe = [&](const char* name, void (RadioPlayerPage::*action)()) {
        center.addObserver(QLatin1String(name), &page,
                           [&page, action](const QVariantMap&) { (page.*action)(); });
    };
    observe("REMOTE_PLAY_RADIO", &RadioPlayerPage::playerPauseToPlay);
    observe("REMOTE_PAUSE_RADIO", &RadioPlayerPage::playerPlayToPause);
    observe("REMOTE_NEXT_RADIO", &RadioPlayerPage::btnNextAction);
    observe("REMOTE_PREV_RADIO", &RadioPlayerPage::btnPreviousAction);

    // Terminal mode needs both ends to be terminals: raw keys are read from stdin, and the status
    // line is drawn on stdout.
    const bool terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    RadioConsole console(page, out, terminal);
    MprisService mpris(nowPlaying, commands);
    // The MPRIS quit goes through the console, so the terminal newline and the flush happen as
    // they do for a key or command.
    mpris.setQuitHandler([&console] { console.quit(Cli::kOk); });
    mpris.registerOn(QDBusConnection::sessionBus());

    TerminalInput input(terminal);
    QObject::connect(&input, &TerminalInput::line, &console, &RadioConsole::onLine);
    QObject::connect(&input, &TerminalInput::key, &console, &RadioConsole::onKey);
    // A live stream has no end: the command ends with its input.
    QObject::connect(&input, &TerminalInput::ended, &console,
                     [&console] { console.quit(Cli::kOk); });
    // The station starts before input is read. exec then runs until a key, a command, MPRIS or the
    // end of input calls quit.
    page.playList(list, index);
    input.start();
    return QCoreApplication::exec();
}

// Writes whatever toggleFavourite returns as one line. An out-of-range index is a usage error, and
// nothing is played.
int runRadioFavourite(Application& app, const QList<RadioChannelResponse>& list, int index,
                      QTextStream& out) {
    if (index < 0 || index >= list.size())
        return Cli::kUsage;
    out << RadioPlayerPage::toggleFavourite(app.libraryStore(), list[index]) << '\n';
    out.flush();
    return Cli::kOk;
}

} // namespace tonewell
