#include "store/DefaultsCommand.h"

#include "app/Application.h"
#include "app/Cli.h"

namespace tonewell {

CliCommand defaultsCommand() {
    return {
        QStringLiteral("defaults"),
        QStringLiteral("defaults list|get|set|delete  read and change the stored settings"),
        QStringLiteral("Usage: tonewell defaults list\n"
                       "       tonewell defaults get KEY\n"
                       "       tonewell defaults set KEY JSON-VALUE\n"
                       "       tonewell defaults delete KEY\n\n"
                       "Values are printed and given as JSON: true, 7, 7.0, \"text\", [0.0, 1.5].\n"
                       "get prints nothing and exits 1 when the key is absent.\n"),
        [](Application& app, const QStringList& args, CliIo& io) {
            return runDefaultsCommand(app.defaultManager(), args, io.out, io.err);
        }};
}

} // namespace tonewell
