/*
 * Registers the defaults subcommand; its runner hands the application's default manager and both
 * streams to runDefaultsCommand and returns that status.
 */
#include "store/DefaultsCommand.h"

#include "app/Application.h"
#include "app/Cli.h"

namespace tonewell {

CliCommand defaultsCommand() {
    return {QStringLiteral("defaults"),
            QStringLiteral("defaults list|get|set|delete  read and change the stored settings"),
            defaultsHelp(), [](Application& app, const QStringList& args, CliIo& io) {
                return runDefaultsCommand(app.defaultManager(), args, io.out, io.err);
            }};
}

} // namespace tonewell
