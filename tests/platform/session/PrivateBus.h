#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>

namespace tonewell::test {

/// A D-Bus session bus of the test's own (tests/services/dbus-session.sh in `runtime`): the
/// suite's bus may hold other tests' players under the same name.
class PrivateBus {
public:
    explicit PrivateBus(QString runtime)
        : m_runtime(std::move(runtime)) {}
    ~PrivateBus() { run(QStringLiteral("stop")); }

    /// False with the script's complaint when the bus does not start.
    bool start(QString* error) {
        QProcess script;
        if (!run(QStringLiteral("start"), &script)) {
            *error = QString::fromUtf8(script.readAllStandardError());
            return false;
        }
        const QString out = QString::fromUtf8(script.readAllStandardOutput());
        address = QRegularExpression(QStringLiteral("DBUS_SESSION_BUS_ADDRESS='([^']*)'"))
                      .match(out)
                      .captured(1);
        return !address.isEmpty();
    }

    QString address;

private:
    bool run(const QString& command, QProcess* given = nullptr) {
        QProcess own;
        QProcess& script = given ? *given : own;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TONEWELL_TEST_RUNTIME"), m_runtime);
        env.remove(QStringLiteral("TONEWELL_DBUS_PIDFILE"));
        script.setProcessEnvironment(env);
        script.start(QStringLiteral("sh"), {qEnvironmentVariable("TONEWELL_SOURCE_DIR") +
                                                QStringLiteral("/tests/services/dbus-session.sh"),
                                            command});
        return script.waitForFinished(30000) && script.exitCode() == 0;
    }

    QString m_runtime;
};

} // namespace tonewell::test
