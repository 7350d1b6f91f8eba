#include "app/Cli.h"
#include "platform/files/FileName.h"

#include <QCoreApplication>
#include <QLoggingCategory>

int main(int argc, char** argv) {
    // Log lines go to standard error, one per line, named by subsystem. The debug and info
    // lines of a session are the developer's; QT_LOGGING_RULES="tonewell.*=true" shows them.
    if (qEnvironmentVariableIsEmpty("QT_MESSAGE_PATTERN"))
        qSetMessagePattern(QStringLiteral("[%{category}] %{message}"));
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(
            QStringLiteral("tonewell.*.debug=false\ntonewell.*.info=false"));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tonewell"));
    // Arguments are file names as often as not: decoded so that any name comes back whole
    // (QCoreApplication::arguments() turns bytes that are not UTF-8 into U+FFFD).
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << tonewell::FileName::decode(QByteArray(argv[i]));
    return tonewell::Cli::run(arguments);
}
