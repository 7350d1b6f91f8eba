/*
 * Starts the built tonewell as a child process with its state folder and audio output set through
 * environment variables. It either runs the program to the end and returns its exit code and both
 * output streams, or polls a running `play` by writing status requests until the answer appears.
 */
#include "support/CliProcess.h"

#include "support/TestAudio.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace tonewell::test {

CliRun runTonewell(const QString& home, const QStringList& args, const QByteArray& input,
                   const QString& workingDirectory) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both insertions replace any inherited value of the same name; every other variable of the
    // test's environment is passed on.
    env.insert(QStringLiteral("TONEWELL_HOME"), home);
    env.insert(QStringLiteral("TONEWELL_AUDIO_OUTPUT"), QStringLiteral("null"));
    process.setProcessEnvironment(env);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(QStringLiteral(TONEWELL_BINARY_DIR "/src/app/tonewell"), args);
    EXPECT_TRUE(process.waitForStarted(5000));
    process.write(input);
    // Closing standard input gives the child end of file, so a command that reads its input does
    // not wait for more.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(30000)) << args.join(u' ').left(200).toStdString();
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QByteArray askStatusUntil(QProcess& play, const QByteArray& wanted, int timeoutMs) {
    QByteArray out;
    waitUntil(
        [&] {
            // Each try sends a fresh request and waits up to 100 ms; answers accumulate, so
            // `wanted` may span several reads.
            play.write("status\n");
            play.waitForReadyRead(100);
            out += play.readAllStandardOutput();
            return out.contains(wanted);
        },
        timeoutMs);
    return out;
}

} // namespace tonewell::test
