#pragma once

#include <QStringList>
#include <QTextStream>
#include <functional>
#include <optional>

namespace tonewell {

class Application;

/// Standard streams of a command.
struct CliIo {
    QTextStream& out;
    QTextStream& err;
};

/// A subcommand of the `tonewell` executable.
struct CliCommand {
    QString name;
    QString synopsis; ///< one line for `tonewell --help`
    QString help;     ///< the text of `tonewell NAME --help`
    /// Runs with the arguments after the name; returns the exit status (0 ok, 1 failure, 2 usage).
    std::function<int(Application& app, const QStringList& args, CliIo& io)> run;
    /// The command reads options and takes "--" as their end itself; any other command gets
    /// its arguments without the first "--".
    bool readsOptions = false;
};

namespace Cli {
inline constexpr int kOk = 0;
inline constexpr int kFailure = 1;
inline constexpr int kUsage = 2;

/// A finite number as the commands take them, or nullopt.
std::optional<float> parseNumber(const QString& text);

/// Walks a command's arguments: the options ("--name") one by one with the values they take,
/// and the positional arguments met on the way. "--" ends the options: all after it are
/// positional.
class OptionWalker {
public:
    explicit OptionWalker(const QStringList& args)
        : m_args(args) {}
    /// The next option; nullopt when none is left.
    std::optional<QString> nextOption();
    /// The argument after the current option, as its value; nullopt when there is none.
    std::optional<QString> value();
    const QStringList& positional() const { return m_positional; }

private:
    const QStringList& m_args;
    qsizetype m_next = 0;
    QStringList m_positional;
};

/// The log format and filter every tonewell program starts with.
void setUpLogging();

/// Dispatches `arguments` (without the program name). Builds and launches the application
/// object first, so every command sees the same start-up as the UI.
int run(const QStringList& arguments);
} // namespace Cli

// The commands, each in its own file.
CliCommand playCommand();
CliCommand renderCommand();
CliCommand eqCommand();
CliCommand bassCommand();
CliCommand volumeCommand();
CliCommand defaultsCommand();
CliCommand filesCommand();
CliCommand playlistCommand();
CliCommand favouritesCommand();
CliCommand recentCommand();
CliCommand mostPlayedCommand();
CliCommand spectrumCommand();
CliCommand waveformCommand();
CliCommand musicLibraryCommand();
CliCommand trimCommand();
CliCommand feedbackCommand();
CliCommand dropboxCommand();
CliCommand downloadsCommand();
CliCommand wifiSyncCommand();
CliCommand radioCommand();

} // namespace tonewell
