#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <string>

namespace tonewell::test {

/// A PulseAudio daemon of the test's own (tests/services/pulseaudio.sh in `runtime`), so
/// stopping it leaves the suite's daemon alone.
class PrivatePulse {
public:
    explicit PrivatePulse(QString runtime)
        : m_runtime(std::move(runtime)) {}
    ~PrivatePulse() { stop(); }

    /// False with the script's complaint when the daemon does not start.
    bool start(QString* error) {
        QProcess script;
        script.setProcessEnvironment(environment());
        script.start(QStringLiteral("sh"), {scriptPath(), QStringLiteral("start")});
        if (!script.waitForFinished(30000) || script.exitCode() != 0) {
            *error = QString::fromUtf8(script.readAllStandardError());
            return false;
        }
        const QString out = QString::fromUtf8(script.readAllStandardOutput());
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("PULSE_SERVER='([^']*)'")).match(out);
        server = match.captured(1).toStdString();
        return !server.empty();
    }
    void stop() {
        QProcess script;
        script.setProcessEnvironment(environment());
        script.start(QStringLiteral("sh"), {scriptPath(), QStringLiteral("stop")});
        script.waitForFinished(30000);
    }

    std::string server;

private:
    static QString scriptPath() {
        return qEnvironmentVariable("TONEWELL_SOURCE_DIR") +
               QStringLiteral("/tests/services/pulseaudio.sh");
    }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TONEWELL_TEST_RUNTIME"), m_runtime);
        env.remove(QStringLiteral("TONEWELL_PULSE_PIDFILE"));
        // Off the session bus: two daemons there (another test's own) contend for one name.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        return env;
    }

    QString m_runtime;
};

} // namespace tonewell::test
