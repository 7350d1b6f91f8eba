#include "app/Application.h"
#include "app/Cli.h"
#include "app/CommandChannel.h"
#include "app/TerminalInput.h"
#include "engine/AudioManager.h"
#include "engine/EffectBands.h"
#include "engine/ProtocolHelper.h"
#include "platform/audio/output/AudioOutput.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <cmath>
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

/// The music player page as the command line has it: one engine, one file, a status line on a
/// terminal or a command channel on a pipe.
class PlayConsole : public QObject, public AudioManagerDelegate {
public:
    PlayConsole(AudioManager& engine, QString title, CliIo& io, bool terminal)
        : m_engine(engine)
        , m_title(std::move(title))
        , m_io(io)
        , m_terminal(terminal) {
        registerCommands();
    }

    CommandChannel& channel() { return m_channel; }

    void audioManagerDidUpdateTime(const QString& elapsed, const QString& remaining) override {
        if (m_terminal)
            drawStatus(elapsed, remaining);
        if (m_finished)
            finish();
    }

    void audioManagerDidFinish(const QString&, const QString&) override { m_finished = true; }

    void onLine(const QString& line) {
        if (line.trimmed().isEmpty())
            return;
        m_io.out << m_channel.execute(line) << Qt::endl;
    }

    void onKey(TerminalInput::Key key) {
        switch (key) {
        case TerminalInput::Key::Space:
            m_engine.isPlaying() ? m_engine.pausePlayback() : m_engine.resumePlayback();
            break;
        case TerminalInput::Key::Left:
        case TerminalInput::Key::Right: {
            const double step = key == TerminalInput::Key::Left ? -5.0 : 5.0;
            m_engine.seekTo(static_cast<float>(elapsedSeconds() + step));
            break;
        }
        case TerminalInput::Key::Quit:
            quit();
            return;
        default:
            return;
        }
        const PlayerTime time = m_engine.livePlayerTime();
        drawStatus(time.elapsedText, time.remainingText);
    }

    void quit() {
        if (m_terminal)
            m_io.out << Qt::endl;
        QCoreApplication::exit(Cli::kOk);
    }

private:
    double elapsedSeconds() const {
        return m_engine.audioSampleRate() > 0
                   ? double(m_engine.livePosition()) / m_engine.audioSampleRate()
                   : 0.0;
    }

    QString statusLine() const {
        const PlayerTime time = m_engine.livePlayerTime();
        return QStringList{m_engine.isPlaying() ? QStringLiteral("playing")
                                                : QStringLiteral("paused"),
                           time.elapsedText, time.remainingText, m_title}
            .join(u'\t');
    }

    void drawStatus(const QString& elapsed, const QString& remaining) {
        m_io.out << "\r\033[K" << (m_engine.isPlaying() ? "> " : "|| ") << m_title << "  "
                 << elapsed << " / -" << remaining << "  [" << meterText(m_engine.meterLevel())
                 << ']' << Qt::flush;
    }

    void finish() {
        if (m_terminal)
            m_io.out << Qt::endl;
        QCoreApplication::exit(Cli::kOk);
    }

    void registerCommands() {
        const auto noArguments = [](const QString& name, auto action) {
            return [name, action](const QStringList& args) {
                if (!args.isEmpty())
                    return CommandChannel::error(name + QStringLiteral(" takes no arguments"));
                return action();
            };
        };
        m_channel.add(QStringLiteral("pause"), QStringLiteral("pause"),
                      noArguments(QStringLiteral("pause"), [this] {
                          m_engine.pausePlayback();
                          return QStringLiteral("paused");
                      }));
        m_channel.add(QStringLiteral("resume"), QStringLiteral("resume"),
                      noArguments(QStringLiteral("resume"), [this] {
                          m_engine.resumePlayback();
                          return QStringLiteral("playing");
                      }));
        m_channel.add(QStringLiteral("status"), QStringLiteral("status"),
                      noArguments(QStringLiteral("status"), [this] { return statusLine(); }));
        m_channel.add(QStringLiteral("quit"), QStringLiteral("quit"),
                      noArguments(QStringLiteral("quit"), [this] {
                          QMetaObject::invokeMethod(
                              this, [this] { quit(); }, Qt::QueuedConnection);
                          return QStringLiteral("bye");
                      }));
        m_channel.add(QStringLiteral("seek"), QStringLiteral("seek SECONDS"),
                      [this](const QStringList& args) {
                          bool ok = false;
                          const float seconds = args.size() == 1 ? args[0].toFloat(&ok) : 0.0f;
                          if (!ok || !std::isfinite(seconds))
                              return CommandChannel::error(QStringLiteral("usage: seek SECONDS"));
                          m_engine.seekTo(seconds);
                          return statusLine();
                      });
    }

    AudioManager& m_engine;
    QString m_title;
    CliIo& m_io;
    bool m_terminal;
    bool m_finished = false;
    CommandChannel m_channel;
};

int runPlay(Application& app, const QStringList& args, CliIo& io) {
    if (args.size() != 1 || args[0].startsWith(u'-')) {
        io.err << "usage: tonewell play FILE\n";
        return Cli::kUsage;
    }
    const QString path = args[0];

    std::string notice;
    std::string error;
    auto output = createAudioOutput(qEnvironmentVariable("TONEWELL_AUDIO_OUTPUT").toStdString(),
                                    &notice, &error);
    if (!output) {
        io.err << "tonewell: " << QString::fromStdString(error) << Qt::endl;
        return Cli::kFailure;
    }
    if (!notice.empty())
        io.err << "tonewell: " << QString::fromStdString(notice) << Qt::endl;

    AudioManager engine(EffectBands::numberOfEqualizerBands, std::move(output),
                        app.defaultManager(), ProtocolHelper::shared());
    QString failure;
    QObject::connect(&engine, &AudioManager::fileOpenFailed,
                     [&failure](const QString& description) { failure = description; });

    const bool terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    PlayConsole console(engine, QFileInfo(path).fileName(), io, terminal);
    ProtocolHelper::shared().audioManagerDelegate = &console;
    struct DelegateReset {
        ~DelegateReset() { ProtocolHelper::shared().audioManagerDelegate = nullptr; }
    } reset;

    engine.loadAndPlay(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    if (!engine.hasAudioFile()) {
        io.err << "tonewell: cannot play '" << path << "': " << failure << Qt::endl;
        return Cli::kFailure;
    }
    if (!engine.isPlayerReady()) {
        io.err << "tonewell: cannot play '" << path << "': the audio output did not start"
               << Qt::endl;
        return Cli::kFailure;
    }

    TerminalInput input(terminal);
    QObject::connect(&input, &TerminalInput::line, &console, &PlayConsole::onLine);
    QObject::connect(&input, &TerminalInput::key, &console, &PlayConsole::onKey);
    // At the end of piped input the file plays on to its end.
    input.start();
    return QCoreApplication::exec();
}

} // namespace

CliCommand playCommand() {
    return {
        QStringLiteral("play"),
        QStringLiteral("play FILE          play a file through the effects"),
        QStringLiteral(
            "Usage: tonewell play FILE\n\n"
            "Plays FILE through the equalizer, bass booster and volume booster with the stored\n"
            "settings, on the output named by TONEWELL_AUDIO_OUTPUT (pulse, null, wav:PATH;\n"
            "default: the sound server, or the null output when none answers).\n\n"
            "On a terminal: space pauses and resumes, left and right arrows seek 5 s, q quits.\n"
            "Otherwise one command per line on standard input, each answered on standard output:\n"
            "  pause | resume | seek SECONDS | status | quit\n"
            "status prints: playing|paused <TAB> elapsed <TAB> remaining <TAB> title.\n"
            "At the end of the input the file plays to its end.\n"),
        runPlay};
}

} // namespace tonewell
