#include "app/Cli.h"
#include "platform/files/FileName.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    tonewell::Cli::setUpLogging();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tonewell"));
    // Arguments are file names as often as not: decoded so that any name comes back whole
    // (QCoreApplication::arguments() turns bytes that are not UTF-8 into U+FFFD).
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << tonewell::FileName::decode(QByteArray(argv[i]));
    return tonewell::Cli::run(arguments);
}
