/*
 * Dispatches the tonewell command line. run() opens the window for no arguments or "gui", prints
 * usage or the version, or finds the named command in a fixed table. For that command it answers
 * --help without launching; otherwise it builds and launches an Application, prints its start-up
 * notices and hands it the arguments. OptionWalker splits a command's arguments into "--" options
 * and positionals, and parseNumber accepts only finite floats.
 */
#include "app/Cli.h"

#include "app/Application.h"
#include "platform/files/FileName.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace tonewell {

namespace {

// The table is built once on first call and then shared; its order is the order printUsage lists
// the synopses.
const std::vector<CliCommand>& commands() {
    static const std::vector<CliCommand> all{
        playCommand(),       renderCommand(),       eqCommand(),         bassCommand(),
        volumeCommand(),     defaultsCommand(),     filesCommand(),      playlistCommand(),
        favouritesCommand(), recentCommand(),       mostPlayedCommand(), spectrumCommand(),
        waveformCommand(),   musicLibraryCommand(), trimCommand(),       feedbackCommand(),
        dropboxCommand(),    downloadsCommand(),    wifiSyncCommand(),   radioCommand()};
    return all;
}

void printUsage(QTextStream& stream) {
    stream << "Usage: tonewell [gui [FILE...]]\n"
              "       tonewell COMMAND [ARGS...]\n"
              "       tonewell COMMAND --help\n\n"
              "Without a command (or with gui) tonewell opens its window, playing the\n"
              "FILEs when there are any.\n\n"
              "Commands:\n";
    for (const CliCommand& command : commands())
        stream << "  " << command.synopsis << '\n';
}

/// A help flag counts only before "--", which ends the options of every command.
bool wantsHelp(const QStringList& args) {
    // indexOf gives -1 when there is no "--", and mid(0, -1) then takes the whole list, so
    // ["x","--help"] asks for help while ["--","--help"] does not.
    const QStringList options = args.mid(0, args.indexOf(QStringLiteral("--")));
    return options.contains(QStringLiteral("--help")) || options.contains(QStringLiteral("-h"));
}

/// Replaces this process with the window program installed beside it; returns only on failure.
/// Replaces this process with the window, which plays `files` when there are any.
int openWindow(CliIo& io, const QStringList& files) {
    for (const QString& file : files) {
        // Anything starting with a dash is refused before exec, so an option is never handed to
        // the window as a file.
        if (file.startsWith(u'-')) {
            io.err << "tonewell gui: unknown option '" << file << "'; see tonewell --help\n";
            return Cli::kUsage;
        }
    }
    const QByteArray program = FileName::encode(QCoreApplication::applicationDirPath() +
                                                QStringLiteral("/tonewell-window"));
    std::vector<QByteArray> encoded{program};
    for (const QString& file : files)
        encoded.push_back(FileName::encode(file));
    // The pointers point into `encoded`, which must stay alive through the execv call; the list
    // ends with the null pointer execv needs.
    std::vector<char*> argv;
    for (QByteArray& arg : encoded)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // execv returns only on failure, with errno set, so the lines below run only then.
    execv(program.constData(), argv.data());
    io.err << "tonewell: cannot open the window (" << FileName::decode(program)
           << "): " << strerror(errno) << "; see tonewell --help for the commands\n";
    return Cli::kFailure;
}

} // namespace

void Cli::setUpLogging() {
    // Log lines go to standard error, one per line, named by subsystem. The debug and info
    // lines of a session are the developer's; QT_LOGGING_RULES="tonewell.*=true" shows them.
    if (qEnvironmentVariableIsEmpty("QT_MESSAGE_PATTERN"))
        qSetMessagePattern(QStringLiteral("[%{category}] %{message}"));
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(
            QStringLiteral("tonewell.*.debug=false\ntonewell.*.info=false"));
}

int Cli::run(const QStringList& arguments) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    CliIo io{out, err};
    if (arguments.isEmpty())
        return openWindow(io, {});
    if (arguments.front() == u"gui")
        return openWindow(io, arguments.mid(1));
    const QString& name = arguments.front();
    if (name == u"--help" || name == u"-h" || name == u"help") {
        printUsage(out);
        return kOk;
    }
    if (name == u"--version") {
        out << "tonewell " << Application::version() << '\n';
        return kOk;
    }
    for (const CliCommand& command : commands()) {
        if (command.name != name)
            continue;
        QStringList args = arguments.mid(1);
        // Help is answered before any Application is built, so `COMMAND --help` never creates
        // folders or opens the store.
        if (wantsHelp(args)) {
            out << command.help;
            return kOk;
        }
        // Commands that read no options get the first "--" removed so it is not passed on as an
        // argument; later ones stay.
        if (!command.readsOptions)
            args.removeOne(QStringLiteral("--"));
        Application app(AppPaths::fromEnvironment());
        app.launch();
        for (const QString& notice : app.notices())
            err << "tonewell: " << notice << Qt::endl;
        return command.run(app, args, io);
    }
    err << "tonewell: unknown command '" << name << "'\n";
    printUsage(err);
    return kUsage;
}

std::optional<QString> Cli::OptionWalker::nextOption() {
    // m_next moves past each argument taken: for ["-x","--gain","3"] the walk collects -x as
    // positional and returns --gain, leaving m_next on "3" for value().
    while (m_next < m_args.size()) {
        const QString& arg = m_args[m_next++];
        if (arg == u"--") {
            // Everything after "--" is positional even when it starts with dashes, and the walk
            // ends for good.
            m_positional += m_args.mid(m_next);
            m_next = m_args.size();
            break;
        }
        if (arg.startsWith(u"--"))
            return arg;
        m_positional << arg;
    }
    return std::nullopt;
}

std::optional<QString> Cli::OptionWalker::value() {
    // nullopt means the option was the last argument, so its value is missing.
    if (m_next >= m_args.size())
        return std::nullopt;
    return m_args[m_next++];
}

std::optional<float> Cli::parseNumber(const QString& text) {
    bool ok = false;
    const float value = text.toFloat(&ok);
    // isfinite rejects infinities and NaN even when the text parsed, so only finite numbers come
    // back.
    return ok && std::isfinite(value) ? std::optional<float>(value) : std::nullopt;
}

} // namespace tonewell
