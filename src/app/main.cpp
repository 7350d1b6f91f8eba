#include "app/Cli.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    // Log lines go to standard error, one per line, named by subsystem.
    if (qEnvironmentVariableIsEmpty("QT_MESSAGE_PATTERN"))
        qSetMessagePattern(QStringLiteral("[%{category}] %{message}"));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tonewell"));
    return tonewell::Cli::run(QCoreApplication::arguments().mid(1));
}
