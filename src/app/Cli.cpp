#include "app/Cli.h"

#include "app/Application.h"

#include <cmath>
#include <vector>

namespace tonewell {

namespace {

const std::vector<CliCommand>& commands() {
    static const std::vector<CliCommand> all{
        playCommand(),       renderCommand(),   eqCommand(),        bassCommand(),
        volumeCommand(),     defaultsCommand(), filesCommand(),     playlistCommand(),
        favouritesCommand(), recentCommand(),   mostPlayedCommand()};
    return all;
}

void printUsage(QTextStream& stream) {
    stream << "Usage: tonewell COMMAND [ARGS...]\n"
              "       tonewell COMMAND --help\n\n"
              "Commands:\n";
    for (const CliCommand& command : commands())
        stream << "  " << command.synopsis << '\n';
}

/// A help flag counts only before "--", which ends the options of every command.
bool wantsHelp(const QStringList& args) {
    const QStringList options = args.mid(0, args.indexOf(QStringLiteral("--")));
    return options.contains(QStringLiteral("--help")) || options.contains(QStringLiteral("-h"));
}

} // namespace

int Cli::run(const QStringList& arguments) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    CliIo io{out, err};
    if (arguments.isEmpty()) {
        err << "tonewell: this build has no graphical interface yet; use a command.\n";
        printUsage(err);
        return kUsage;
    }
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
        if (wantsHelp(args)) {
            out << command.help;
            return kOk;
        }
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

std::optional<float> Cli::parseNumber(const QString& text) {
    bool ok = false;
    const float value = text.toFloat(&ok);
    return ok && std::isfinite(value) ? std::optional<float>(value) : std::nullopt;
}

} // namespace tonewell
