/*
 * Implements `tonewell play`. runPlay parses options and file lists into tracks and starts the
 * player on the configured output. It wires a fallback to the null output and a return to the
 * sound server, publishes over MPRIS, then hands the list to the player bridge and plays the
 * chosen entry. PlayConsole drives the player page from single keys with a redrawn status line on
 * a terminal, or from line commands through a CommandChannel otherwise. It also decides when the
 * Qt event loop exits. meterText and spectrumText render the engine's level and the visualizer's
 * bins as text.
 */
#include "app/Application.h"
#include "app/Cli.h"
#include "app/CommandChannel.h"
#include "app/EffectCommands.h"
#include "app/TerminalInput.h"
#include "engine/AudioManager.h"
#include "engine/AudioVisualizer.h"
#include "platform/audio/file/EmbeddedPictures.h"
#include "platform/audio/output/AudioOutput.h"
#include "platform/session/MprisService.h"
#include "platform/session/PulseAudioSession.h"
#include "playback/PlayerBridge.h"
#include "playback/PlayerPage.h"
#include "playback/PlayerSessionRules.h"
#include "store/DirectoryManager.h"
#include "store/Track.h"
#include "ui/PlayerEffectsController.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QImage>
#include <QTimer>
#include <cmath>
#include <set>
#include <unistd.h>

namespace tonewell {

namespace {

QString meterText(float rms) {
    constexpr int kWidth = 20;
    constexpr double kFloorDb = -60.0;
    const double db = rms > 0 ? 20.0 * std::log10(double(rms)) : kFloorDb;
    const int filled =
        static_cast<int>(std::lround(std::clamp((db - kFloorDb) / -kFloorDb, 0.0, 1.0) * kWidth));
    return QString(filled, u'#') + QString(kWidth - filled, u'.');
}

/// The spectrum as 16 columns of block characters, bins grouped on a log scale (a column holds
/// its loudest bin), from -20 dB to the full-scale sine's +28 dB.
QString spectrumText(const AudioVisualizerCircle::Magnitudes& magnitudes) {
    // Nine glyphs, indexed 0 to 8, from blank to full.
    static const QString levels =
        QStringLiteral(" \u2581\u2582\u2583\u2584\u2585\u2586\u2587\u2588");
    constexpr int kColumns = 16;
    QString text;
    int first = 1;
    for (int c = 0; c < kColumns; ++c) {
        // Column c ends at bin round(2^(9(c+1)/16)), but always at least one bin past its start.
        // Column 0 computes 2^0.5625 ≈ 1.48, rounded to 1, raised to 2, so it holds bin 1 alone.
        // Column 15 ends at 2^9 = 512, so bins 1 to 511 are covered and bin 0 never is.
        const int end = std::max(first + 1, int(std::lround(std::exp2(9.0 * (c + 1) / kColumns))));
        float loudest = 0;
        // Bins past the end of the data are ignored, so a short magnitude list leaves its high
        // columns at zero.
        for (int k = first; k < end && k < int(magnitudes.size()); ++k)
            loudest = std::max(loudest, magnitudes[size_t(k)]);
        first = end;
        // A silent column is taken as -20 dB, which maps to glyph 0.
        const double db = loudest > 0 ? 20.0 * std::log10(double(loudest)) : -20.0;
        // (dB+20)/48×8 maps -20 dB to 0 and +28 dB to 8. For example, +4 dB gives 24/48×8 = 4, and
        // values outside the range clamp.
        text += levels[int(std::clamp((db + 20.0) / 48.0 * 8.0, 0.0, 8.0))];
    }
    return text;
}

/// The music player page as the command line has it: the player controller over the app-wide
/// queue, with a status line on a terminal or a command channel on a pipe.
class PlayConsole : public QObject {
public:
    // The commands are registered before any signal is connected, so the channel is complete as
    // soon as input can arrive, except for spectrum, which showSpectrum adds.
    PlayConsole(AudioManager& engine, PlayerPage& player, QList<TrackRef> list, CliIo& io,
                bool terminal)
        : m_engine(engine)
        , m_player(player)
        , m_list(std::move(list))
        , m_io(io)
        , m_terminal(terminal) {
        registerCommands();
        // The status line is redrawn on each time change only on a terminal; on a pipe, output
        // carries only answers.
        connect(&m_player, &PlayerPage::timeChanged, this, [this] {
            if (m_terminal)
                drawStatus();
        });
        // On a terminal the end of the pass ends the command. On a pipe it ends only once input
        // has also ended, so later lines can still resume or step through the list.
        connect(&m_player, &PlayerPage::passFinished, this, [this] {
            m_listEnded = true;
            if (m_inputEnded || m_terminal)
                quit(Cli::kOk);
        });
        // The list has not ended while something plays again (resume or next after its end).
        connect(&m_player, &PlayerPage::playingChanged, this, [this](bool playing) {
            if (playing)
                m_listEnded = false;
        });
        connect(&m_engine, &AudioManager::fileOpenFailed, this, &PlayConsole::onOpenFailed);
        // A track that really opened and plays resets the failure count, so skipUnplayable counts
        // only failures since the last track that played.
        connect(&m_player, &PlayerPage::trackStarted, this, [this] {
            if (m_engine.hasAudioFile() && m_engine.isPlaying())
                m_failures = 0;
        });
        connect(&m_player, &PlayerPage::indicatorMessage, this,
                [this](const QString& text) { m_indicator = text; });
    }

    CommandChannel& channel() { return m_channel; }

    /// The circle the visualizer feeds: its spectrum shows in the status line and answers the
    /// `spectrum` command.
    void showSpectrum(std::shared_ptr<AudioVisualizerCircle> circle) {
        // Until this runs m_circle is null: drawStatus leaves out the spectrum and no spectrum
        // command exists.
        m_circle = std::move(circle);
        m_channel.add(QStringLiteral("spectrum"), QStringLiteral("spectrum"),
                      [this](const QStringList& args) {
                          if (!args.isEmpty())
                              return CommandChannel::error(
                                  QStringLiteral("spectrum takes no arguments"));
                          QStringList magnitudes;
                          for (float m : m_circle->latestFrequencyVertices())
                              magnitudes << QString::number(m);
                          // The answer is the loudness, a tab, then every bin magnitude separated
                          // by spaces.
                          return QString::number(m_circle->loudnessMagnitude()) + u'\t' +
                                 magnitudes.join(u' ');
                      });
    }

    void onLine(const QString& line) {
        // Blank lines get no answer. Any other line is executed and its answer written, flushed by
        // endl; the answer may span lines, as queue answers do.
        if (line.trimmed().isEmpty())
            return;
        m_io.out << m_channel.execute(line) << Qt::endl;
    }

    void onInputEnded() {
        m_inputEnded = true;
        // The list has already ended, so nothing remains and the command exits 0. If the engine
        // stopped after open failures, the skip that onOpenFailed deferred while input was live
        // happens now. If playback is paused, nothing can resume it. Otherwise playback continues
        // and passFinished ends the command.
        if (m_listEnded)
            quit(Cli::kOk);
        else if (!m_engine.isPlaying() && m_failures > 0)
            skipUnplayable();
        else if (!m_player.isPlaying())
            quit(Cli::kOk); // paused, and nothing is left to resume it
    }

    void onKey(TerminalInput::Key key) {
        switch (key) {
        case TerminalInput::Key::Space:
            m_player.btnPlayPauseAction();
            break;
        case TerminalInput::Key::Left:
        case TerminalInput::Key::Right:
            // Seeks 5 s back or forward from the engine's live position.
            m_player.seekTo(elapsedSeconds() + (key == TerminalInput::Key::Left ? -5.0 : 5.0));
            break;
        case TerminalInput::Key::Next:
            m_player.btnNextAction();
            break;
        case TerminalInput::Key::Previous:
            m_player.btnPreviousAction();
            break;
        case TerminalInput::Key::Shuffle:
            m_player.btnShuffleAction();
            break;
        case TerminalInput::Key::Repeat:
            m_player.btnRepeateAction();
            break;
        case TerminalInput::Key::Quit:
            quit(Cli::kOk);
            return;
        case TerminalInput::Key::Other:
            return;
        }
        // Every key but quit and unknown ones redraws the status line at once.
        drawStatus();
    }

    void quit(int status) {
        // On a terminal a newline ends the status line so the shell prompt does not overwrite it.
        if (m_terminal)
            m_io.out << Qt::endl;
        // exit() makes the QCoreApplication::exec() in runPlay return `status`.
        QCoreApplication::exit(status);
    }

private:
    double elapsedSeconds() const {
        // Without a sample rate (no file open) the elapsed time is 0, which avoids a division by
        // zero.
        return m_engine.audioSampleRate() > 0
                   ? double(m_engine.livePosition()) / m_engine.audioSampleRate()
                   : 0.0;
    }

    /// The playing track's title as a field of a one-line answer.
    QString title() const {
        const TrackRef track = m_player.currentTrack();
        // Escaped so a title with tabs or newlines stays one field of the answer.
        return CommandChannel::escaped(track ? track->title.value_or(QString()) : QString());
    }

    QString statusLine() const {
        // Four tab-separated fields: state, elapsed, remaining, title.
        const PlayerTime time = m_engine.livePlayerTime();
        return QStringList{m_engine.isPlaying() ? QStringLiteral("playing")
                                                : QStringLiteral("paused"),
                           time.elapsedText, time.remainingText, title()}
            .join(u'\t');
    }

    static QString repeatText(int mode) {
        // Mode 1 is repeat all and 2 repeat one; any other value reads as off.
        return mode == 1   ? QStringLiteral("repeat all")
               : mode == 2 ? QStringLiteral("repeat one")
                           : QStringLiteral("repeat off");
    }

    QString shuffleText() const {
        return m_player.isShuffleOn() ? QStringLiteral("shuffle on")
                                      : QStringLiteral("shuffle off");
    }

    void drawStatus() {
        const PlayerTime time = m_engine.livePlayerTime();
        // indexOf gives -1 when the current track is not one of m_list's entries, so the position
        // then shows as 0.
        const int position = static_cast<int>(m_list.indexOf(m_player.currentTrack())) + 1;
        // "\r\033[K" returns to the start of the line and clears it, so each draw overwrites the
        // last.
        m_io.out << "\r\033[K" << (m_engine.isPlaying() ? "> " : "|| ") << '[' << position << '/'
                 << m_list.size() << "] " << title() << "  " << time.elapsedText << " / -"
                 << time.remainingText << "  [" << meterText(m_engine.meterLevel()) << "]  ";
        if (m_circle)
            m_io.out << '[' << spectrumText(m_circle->latestFrequencyVertices()) << "]  ";
        m_io.out << shuffleText() << ", " << repeatText(m_player.repeatMode()) << Qt::flush;
    }

    QString queueText() const {
        QStringList lines;
        // Sections in this fixed order; an empty section prints nothing, not even its title.
        for (auto section : {PlayQueue::Section::nowPlaying, PlayQueue::Section::playingNext,
                             PlayQueue::Section::recentlyPlayed}) {
            const QList<TrackRef> tracks = m_player.queue().section(section);
            if (tracks.isEmpty())
                continue;
            lines << PlayQueue::sectionTitle(section);
            for (const TrackRef& track : tracks)
                lines << QStringLiteral("  ") +
                             CommandChannel::escaped(track->title.value_or(QString()));
        }
        return lines.join(u'\n');
    }

    void onOpenFailed(const QString& description) {
        // The reason is escaped so the error stays on one line.
        m_io.err << "tonewell: cannot play '" << title()
                 << "': " << CommandChannel::escaped(description) << Qt::endl;
        ++m_failures;
        // Unattended, an unplayable track is skipped as a listener would skip it.
        if (m_inputEnded || m_terminal)
            QMetaObject::invokeMethod(
                this, [this] { skipUnplayable(); }, Qt::QueuedConnection);
    }

    void skipUnplayable() {
        // The command gives up once failures reach the list length. In a 3-track list where every
        // file fails, the third failure makes 3 ≥ 3 and the command exits 1 instead of cycling
        // forever.
        if (m_failures >= m_list.size()) {
            m_io.err << "tonewell: nothing in the list can be played" << Qt::endl;
            quit(Cli::kFailure);
            return;
        }
        m_player.btnNextAction();
    }

    static std::optional<PlayQueue::Section> parseSection(const QString& text) {
        const QString t = text.toLower();
        // Accepts the number or the hyphenated name, in any letter case.
        if (t == u"0" || t == u"now-playing")
            return PlayQueue::Section::nowPlaying;
        if (t == u"1" || t == u"playing-next")
            return PlayQueue::Section::playingNext;
        if (t == u"2" || t == u"recently-played")
            return PlayQueue::Section::recentlyPlayed;
        return std::nullopt;
    }

    static QString sectionName(PlayQueue::Section section) {
        // Turns the section's title into a lowercase hyphenated word for refusal texts.
        return PlayQueue::sectionTitle(section).toLower().replace(u' ', u'-');
    }

    /// The refusal of a row or position that `where`, with `count` of them numbered from
    /// `first`, does not have.
    static QString missing(const QString& where, const QString& noun, int wanted, qsizetype count,
                           int first) {
        // For example, missing("playing-next", "row", 5, 3, 0) gives "playing-next has no row 5
        // (rows 0 to 2)". A count of 1 gives "only row 0", and 0 says the place is empty.
        if (count == 0)
            return CommandChannel::error(QStringLiteral("%1 is empty").arg(where));
        if (count == 1)
            return CommandChannel::error(QStringLiteral("%1 has no %2 %3 (only %2 %4)")
                                             .arg(where, noun)
                                             .arg(wanted)
                                             .arg(first));
        return CommandChannel::error(QStringLiteral("%1 has no %2 %3 (%2s %4 to %5)")
                                         .arg(where, noun)
                                         .arg(wanted)
                                         .arg(first)
                                         .arg(first + count - 1));
    }

    void registerCommands() {
        // Registers a command whose usage is its bare name and which refuses any argument before
        // running `action`.
        const auto simple = [this](const QString& name, std::function<QString()> action) {
            m_channel.add(name, name, [name, action](const QStringList& args) {
                if (!args.isEmpty())
                    return CommandChannel::error(name + QStringLiteral(" takes no arguments"));
                return action();
            });
        };
        simple(QStringLiteral("pause"), [this] {
            m_player.playerPlayToPause();
            return QStringLiteral("paused");
        });
        simple(QStringLiteral("resume"), [this] {
            m_player.playerPauseToPlay();
            return QStringLiteral("playing");
        });
        simple(QStringLiteral("status"), [this] { return statusLine(); });
        simple(QStringLiteral("quit"), [this] {
            // Queued so the "bye" answer is written before the loop is told to exit.
            QMetaObject::invokeMethod(
                this, [this] { quit(Cli::kOk); }, Qt::QueuedConnection);
            return QStringLiteral("bye");
        });
        m_channel.add(QStringLiteral("seek"), QStringLiteral("seek SECONDS"),
                      [this](const QStringList& args) {
                          bool ok = false;
                          // Exactly one argument that parses as a finite number; "nan" and "inf"
                          // are refused.
                          const double seconds = args.size() == 1 ? args[0].toDouble(&ok) : 0.0;
                          if (!ok || !std::isfinite(seconds))
                              return CommandChannel::error(QStringLiteral("usage: seek SECONDS"));
                          m_player.seekTo(seconds);
                          return statusLine();
                      });
        simple(QStringLiteral("next"), [this] {
            m_player.btnNextAction();
            return statusLine();
        });
        simple(QStringLiteral("previous"), [this] {
            // A disabled previous is answered with a plain sentence, not an error.
            if (!m_player.isPreviousEnabled())
                return QStringLiteral("previous is disabled");
            m_player.btnPreviousAction();
            return statusLine();
        });
        simple(QStringLiteral("shuffle"), [this] {
            m_player.btnShuffleAction();
            return shuffleText();
        });
        simple(QStringLiteral("repeat"), [this] {
            m_player.btnRepeateAction();
            return repeatText(m_player.repeatMode());
        });
        simple(QStringLiteral("queue"), [this] { return queueText(); });
        simple(QStringLiteral("close"), [this] {
            m_player.closePlayer();
            QMetaObject::invokeMethod(
                this, [this] { quit(Cli::kOk); }, Qt::QueuedConnection);
            return QStringLiteral("closed");
        });
        m_channel.add(QStringLiteral("queue-tap"), QStringLiteral("queue-tap SECTION ROW"),
                      [this](const QStringList& args) {
                          const QString usage =
                              QStringLiteral("usage: queue-tap playing-next|recently-played ROW");
                          if (args.size() != 2)
                              return CommandChannel::error(usage);
                          const auto section = parseSection(args[0]);
                          // An unparsable row becomes -1 and is refused. The now-playing row
                          // cannot be tapped; only the other two sections can.
                          const int row = CommandChannel::index(args[1]).value_or(-1);
                          if (!section || row < 0 || *section == PlayQueue::Section::nowPlaying)
                              return CommandChannel::error(usage);
                          const qsizetype rows = m_player.queue().section(*section).size();
                          // Rows count from 0 within the section, so a row equal to the count is
                          // already past its end.
                          if (row >= rows)
                              return missing(sectionName(*section), QStringLiteral("row"), row,
                                             rows, 0);
                          if (*section == PlayQueue::Section::playingNext)
                              m_player.tapPlayingNext(row);
                          else
                              m_player.tapRecentlyPlayed(row);
                          return queueText();
                      });
        m_channel.add(
            QStringLiteral("queue-remove"), QStringLiteral("queue-remove POSITION..."),
            [this](const QStringList& args) {
                // The set drops duplicates and sorts, so "3 1 3" becomes {1, 3} and only the
                // largest position needs a range check.
                std::set<int> positions;
                for (const QString& arg : args) {
                    const auto position = CommandChannel::index(arg);
                    if (!position || *position < 1)
                        return CommandChannel::error(QStringLiteral(
                            "usage: queue-remove POSITION... (1 is the playing track)"));
                    positions.insert(*position);
                }
                if (positions.empty())
                    return CommandChannel::error(QStringLiteral("usage: queue-remove POSITION..."));
                // All or nothing: a position that is not there removes no other.
                if (*positions.rbegin() > m_player.count())
                    return missing(QStringLiteral("the queue"), QStringLiteral("position"),
                                   *positions.rbegin(), m_player.count(), 1);
                // The removal's title and indicator, when present, come before the queue listing.
                const PlayQueue::Removal removal = m_player.removeRows(positions);
                QStringList lines;
                if (!removal.title.isEmpty())
                    lines << removal.title;
                if (!removal.indicator.isEmpty())
                    lines << removal.indicator;
                lines << queueText();
                return lines.join(u'\n');
            });
        m_channel.add(QStringLiteral("queue-move"),
                      QStringLiteral("queue-move FROM-SECTION FROM-ROW TO-SECTION TO-ROW"),
                      [this](const QStringList& args) {
                          // All four parts must parse, or the usage is returned without calling
                          // moveRow.
                          const bool shaped = args.size() == 4;
                          const auto from = shaped ? parseSection(args[0]) : std::nullopt;
                          const auto fromRow =
                              shaped ? CommandChannel::index(args[1]) : std::nullopt;
                          const auto to = shaped ? parseSection(args[2]) : std::nullopt;
                          const auto toRow = shaped ? CommandChannel::index(args[3]) : std::nullopt;
                          if (!from || !fromRow || !to || !toRow)
                              return CommandChannel::error(QStringLiteral(
                                  "usage: queue-move FROM-SECTION FROM-ROW TO-SECTION TO-ROW"));
                          // A move the player refuses is answered with "refused" and the unchanged
                          // queue.
                          if (!m_player.moveRow(*from, *fromRow, *to, *toRow))
                              return QStringLiteral("refused\n") + queueText();
                          return queueText();
                      });
    }

    AudioManager& m_engine;
    PlayerPage& m_player;
    QList<TrackRef> m_list;
    CliIo& m_io;
    bool m_terminal;
    // Set once standard input has ended; from then on the console acts unattended.
    bool m_inputEnded = false;
    /// The list played to the end of its pass and waits paused at its first track.
    bool m_listEnded = false;
    // Open failures since the last track that started playing; compared with the list length to
    // give up.
    int m_failures = 0;
    QString m_indicator;
    CommandChannel m_channel;
    std::shared_ptr<AudioVisualizerCircle> m_circle;
};

int runPlay(Application& app, const QStringList& args, CliIo& io) {
    const QString usage =
        QStringLiteral("usage: tonewell play [--start N] FILE... [--downloads NAME...]\n");
    int start = 1;
    QStringList files;
    QStringList downloads;
    bool inDownloads = false;
    bool optionsEnded = false;
    // "--" ends option parsing, "--start" takes the next argument, and "--downloads" sends every
    // later plain argument to the download list. A lone "-" counts as a file, since only longer
    // dash arguments are options.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (optionsEnded) {
            (inDownloads ? downloads : files) << arg;
        } else if (arg == u"--") {
            optionsEnded = true;
        } else if (arg == u"--start") {
            bool ok = false;
            // A missing value leaves ok false and is refused like a bad number.
            start = i + 1 < args.size() ? args[++i].toInt(&ok) : 0;
            if (!ok || start < 1) {
                io.err << "tonewell play: --start needs a position from 1\n" << usage;
                return Cli::kUsage;
            }
        } else if (arg == u"--downloads") {
            inDownloads = true;
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            io.err << "tonewell play: unknown option '" << arg << "'\n" << usage;
            return Cli::kUsage;
        } else {
            (inDownloads ? downloads : files) << arg;
        }
    }
    if (files.isEmpty() && downloads.isEmpty()) {
        io.err << usage;
        return Cli::kUsage;
    }
    // N counts over files and downloads together. With 2 files and 1 download, --start 4 is
    // refused before anything plays.
    if (start > files.size() + downloads.size()) {
        io.err << "tonewell play: --start " << start << " is past the end of the list\n";
        return Cli::kUsage;
    }

    // A file named here plays where it is, titled with its file name; a download is looked up
    // in the music folder.
    QList<TrackRef> list;
    // Files come before downloads in the list, whatever order they were given in, so positions
    // count files first.
    for (const QString& path : files)
        list << Track::forLocalFile(path);
    for (const QString& name : downloads) {
        // An unknown download name ends the command before any output is started.
        TrackRef track = app.directoryManager().trackForFileName(name);
        if (!track) {
            io.err << "tonewell: no file named '" << name << "' in the music folder" << Qt::endl;
            return Cli::kFailure;
        }
        list << track;
    }

    if (!app.startPlayerOnConfiguredOutput(io.err))
        return Cli::kFailure;
    AudioManager& engine = app.audioManager();
    PlayerPage& player = app.player();

    // Terminal mode needs both ends to be terminals; otherwise lines are read as commands.
    const bool terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    PlayConsole console(engine, player, list, io, terminal);
    // A device lost mid-play is said once, and playback goes on without one; an output asked
    // for by name ends the command instead.
    bool onFallback = false;
    // Falls back to the null output only when no output was named in TONEWELL_AUDIO_OUTPUT and the
    // switch succeeds. Otherwise the reason is printed and the command exits 1.
    QObject::connect(&engine, &AudioManager::outputFailed, &console, [&](const QString& reason) {
        std::string switchError;
        if (qEnvironmentVariableIsEmpty("TONEWELL_AUDIO_OUTPUT") &&
            engine.switchOutput(createAudioOutput("null", nullptr, &switchError), &switchError)) {
            io.err << "tonewell: " << reason << "; playing on the null output." << Qt::endl;
            onFallback = true;
            return;
        }
        io.err << "tonewell: " << reason << Qt::endl;
        console.quit(Cli::kFailure);
    });
    // The session looks for the sound server while it is away; once it answers, play there again.
    if (auto* pulseSession = qobject_cast<PulseAudioSession*>(&app.audioSession())) {
        // Ignored unless playback is on the fallback. A failed switch back leaves it on the null
        // output and waits for the next connection.
        QObject::connect(pulseSession, &PulseAudioSession::connected, &console, [&] {
            if (!onFallback)
                return;
            std::string switchError;
            auto pulse = createAudioOutput("pulse", nullptr, &switchError);
            if (pulse && engine.switchOutput(std::move(pulse), &switchError)) {
                onFallback = false;
                io.err << "tonewell: the sound server is back; playing on it." << Qt::endl;
            }
        });
    }
    // The desktop's media keys and players' applets reach us over MPRIS; without a session bus
    // there is nobody to tell, and nothing is said.
    app.sessionRules().setCoverSource([](const TrackRef& track) {
        // The track's own artwork bytes come first; otherwise the first embedded picture of a
        // local file that decodes is used.
        QImage cover;
        if (track && track->artWork)
            cover = QImage::fromData(*track->artWork);
        if (cover.isNull() && track && track->tracksURL && track->tracksURL->isLocalFile()) {
            for (const QByteArray& bytes : embeddedPictures(track->tracksURL->toLocalFile())) {
                if (cover.loadFromData(bytes))
                    break;
            }
        }
        // The desktop shows it small; a large cover would only cost the cache's PNG time.
        return cover.isNull() ? cover
                              : cover.scaled(50, 50, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    });
    MprisService mpris(app.nowPlaying(), app.remoteCommands());
    // A quit asked for over MPRIS ends the command as the q key does.
    mpris.setQuitHandler([&console] { console.quit(Cli::kOk); });
    mpris.setArtworkFolder(app.paths().cacheDir + QStringLiteral("/NowPlaying"));
    mpris.registerOn(QDBusConnection::sessionBus());

    bool openFailed = false;
    // Watches only the synchronous start below, to tell whether the console has already reported
    // an open failure.
    const auto watch = QObject::connect(&engine, &AudioManager::fileOpenFailed,
                                        [&openFailed] { openFailed = true; });
    // As a list screen does: hand over the list, play the chosen entry with a new pass.
    app.playerBridge().setGlobalTracksArray(list);
    player.playTrack(list[start - 1], true, true);
    QObject::disconnect(watch);
    // No open file means the start failed. The extra message is printed only when no open failure
    // was reported, so each failure is said once.
    if (!engine.hasAudioFile()) {
        // The console has said why a file could not be opened.
        if (!openFailed)
            io.err << "tonewell: cannot play '"
                   << CommandChannel::escaped(list[start - 1]->title.value_or(QString()))
                   << "': the file is not in the music folder" << Qt::endl;
        return Cli::kFailure;
    }
    if (!engine.isPlayerReady()) {
        io.err << "tonewell: the audio output did not start" << Qt::endl;
        return Cli::kFailure;
    }

    // The eq, bass and volume commands join the channel only after playback has started.
    addEffectCommands(console.channel(), app.effects());
    // The visualizer's circle style takes the tapped blocks; nothing draws it here.
    app.audioVisualizer().start(VisualizerStyle::style5);
    console.showSpectrum(app.audioVisualizer().circle());

    // TerminalInput receives `terminal`. Its key, line and end-of-input signals go to the console,
    // which decides when to quit.
    TerminalInput input(terminal);
    QObject::connect(&input, &TerminalInput::line, &console, &PlayConsole::onLine);
    QObject::connect(&input, &TerminalInput::key, &console, &PlayConsole::onKey);
    QObject::connect(&input, &TerminalInput::ended, &console, &PlayConsole::onInputEnded);
    input.start();
    // Runs until console.quit or the MPRIS quit handler calls QCoreApplication::exit; their status
    // is the command's exit status.
    return QCoreApplication::exec();
}

} // namespace

CliCommand playCommand() {
    return {
        QStringLiteral("play"),
        QStringLiteral("play FILE...       play files through the effects, as a queue"),
        QStringLiteral(
            "Usage: tonewell play [--start N] FILE... [--downloads NAME...]\n\n"
            "Hands the files to the play queue as a list screen does and plays the N-th\n"
            "(1-based, default 1) through the equalizer, bass booster and volume booster with\n"
            "the stored settings. A FILE plays where it is, titled with its file name; names\n"
            "after --downloads are files in the music folder. The output is named by\n"
            "TONEWELL_AUDIO_OUTPUT (pulse, null, wav:PATH; default: the sound server, or the\n"
            "null output when none answers).\n\n"
            "On a terminal: space pauses and resumes, left and right arrows seek 5 s, n next,\n"
            "p previous, s shuffle, r repeat mode, q quits.\n"
            "Otherwise one command per line on standard input, each answered on standard output:\n"
            "  pause | resume | seek SECONDS | status | next | previous | shuffle | repeat\n"
            "  queue | queue-tap SECTION ROW | queue-remove POSITION... |\n"
            "  queue-move FROM-SECTION FROM-ROW TO-SECTION TO-ROW | spectrum | close | quit\n"
            "  eq ... | bass ... | volume ...  (as the commands of the same names)\n"
            "status prints: playing|paused <TAB> elapsed <TAB> remaining <TAB> title.\n"
            "spectrum prints the visualizer's latest level <TAB> its 512 bin magnitudes\n"
            "(space-separated), the numbers tonewell spectrum prints; the terminal's status\n"
            "line shows them as a 16-column bar.\n"
            "SECTION: now-playing, playing-next or recently-played (or 0, 1, 2); ROW counts from "
            "0\n"
            "within its section; POSITION counts from 1 over the whole queue (1 is playing).\n"
            "At the end of the input the list plays to the end of its pass; when it is paused\n"
            "then, play ends.\n"
            "-- ends the options: what follows it is files (names after --downloads).\n"),
        runPlay, true};
}

} // namespace tonewell
