/*
 * Checks the two secret stores through their shared write, read and remove calls. The file-backed
 * store is held to an owner-only mode whatever the umask, to replacing a value whole with no
 * leftover file beside it, to a remove that succeeds again on a missing secret, and to errors that
 * never quote the value. KeyringSession starts a throwaway session bus and an unlocked
 * gnome-keyring-daemon under a temporary home for the system store. That test points
 * DBUS_SESSION_BUS_ADDRESS at the bus before creating the store, confirms the value with
 * secret-tool, and clears the variable at the end.
 */
#include "platform/secrets/SecretStore.h"

#include "support/TestAudio.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tonewell::secrets {
namespace {

// Keeps only the permission bits, since 07777 masks off the file-type bits, so the result compares
// straight against 0600; a failed stat gives 0, which fails any mode check.
mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

TEST(FileSecretStore, SecretIsPrivateReplacedWholeAndDeleted) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/config");
    // The config folder does not exist yet; the store has to create it on the first write.
    auto store = createFileSecretStore(folder);
    ::umask(0); // a careless umask must not widen the file
    // With umask 0 still in force, a store that relied on the default creation mode would leave a
    // group- or world-readable file, so the 0600 check below proves the store sets the mode
    // itself. The umask goes back to 022 straight after.
    ASSERT_TRUE(store->write(QStringLiteral("dropbox"), "first"));
    ::umask(022);
    // The file name is the secret's name plus ".token", inside the folder given to the store.
    const QString file = folder + QStringLiteral("/dropbox.token");
    EXPECT_EQ(modeOf(file), 0600u);
    // The second value is longer than the first, and it must read back byte for byte with the mode
    // still 0600 after the replacement.
    ASSERT_TRUE(store->write(QStringLiteral("dropbox"), "second, longer"));
    EXPECT_EQ(store->read(QStringLiteral("dropbox")), QByteArray("second, longer"));
    EXPECT_EQ(modeOf(file), 0600u);
    // Only the secret itself is left in the folder: no temporary file of a write.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("dropbox.token")});

    // Removing deletes the file; a second remove of the now-missing secret still returns true.
    EXPECT_TRUE(store->remove(QStringLiteral("dropbox")));
    EXPECT_FALSE(QFile::exists(file));
    // A missing secret reads as std::nullopt, not as an empty array.
    EXPECT_EQ(store->read(QStringLiteral("dropbox")), std::nullopt);
    EXPECT_TRUE(store->remove(QStringLiteral("dropbox")));
}

TEST(FileSecretStore, NamesThatLeaveTheFolderAreRefused) {
    QTemporaryDir dir;
    auto store = createFileSecretStore(dir.path() + QStringLiteral("/config"));
    // The list covers a parent-directory escape, an empty name, a separator, uppercase, and a name
    // that already carries the ".token" suffix. Each must be refused with a non-empty error that
    // does not quote the value.
    for (const char* name : {"../escape", "", "a/b", "Upper", "dropbox.token"}) {
        QString error;
        EXPECT_FALSE(store->write(QString::fromUtf8(name), "sekrit", &error)) << name;
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(error.contains(QStringLiteral("sekrit"))) << error.toStdString();
    }
    // "../escape" would land one level above config as escape.token, so its absence shows nothing
    // was written outside the folder.
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/escape.token")));
}

TEST(FileSecretStore, WriteIntoAFolderThatCannotBeMadeFailsWithoutTheSecret) {
    QTemporaryDir dir;
    QFile blocker(dir.path() + QStringLiteral("/config"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    // A regular file sits where the store's folder should be, so creating the folder fails and the
    // write must report that without quoting the token.
    auto store = createFileSecretStore(blocker.fileName());
    QString error;
    EXPECT_FALSE(store->write(QStringLiteral("dropbox"), "token-sekrit", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.contains(QStringLiteral("sekrit")));
}

/// A session bus and an unlocked keyring of the test's own, so the user's are never touched.
class KeyringSession {
public:
    // The run folder is made owner-only because it serves as XDG_RUNTIME_DIR. HOME and
    // XDG_DATA_HOME point into the temporary folder, so the keyring files stay there.
    explicit KeyringSession(const QString& home) {
        QDir(home).mkpath(QStringLiteral("run"));
        QFile::setPermissions(home + QStringLiteral("/run"), QFileDevice::ReadOwner |
                                                                 QFileDevice::WriteOwner |
                                                                 QFileDevice::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("HOME"), home);
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        m_bus.setProcessEnvironment(m_env);
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")});
        // Either wait timing out leaves m_ready false, and the test then fails on ready().
        if (!m_bus.waitForStarted(5000) || !m_bus.waitForReadyRead(5000))
            return;
        // With --print-address=1 the bus writes its address on standard output, so the first line
        // read is that address.
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_keyring.setProcessEnvironment(m_env);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                         QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted(5000))
            return;
        // The --unlock option makes the daemon read the password from standard input; closing the
        // channel ends that input.
        m_keyring.write("test-password");
        m_keyring.closeWriteChannel();
        // Up once the daemon owns its name on the bus.
        m_ready = test::waitUntil(
            [&] {
                // Each poll spawns dbus-send to ask the bus whether org.freedesktop.secrets has an
                // owner. The poll gives up after 10 s in all.
                QProcess ask;
                ask.setProcessEnvironment(m_env);
                ask.start(QStringLiteral("dbus-send"),
                          {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                           QStringLiteral("--dest=org.freedesktop.DBus"),
                           QStringLiteral("/org/freedesktop/DBus"),
                           QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                           QStringLiteral("string:org.freedesktop.secrets")});
                ask.waitForFinished(5000);
                return ask.readAllStandardOutput().contains("boolean true");
            },
            10000);
    }
    // The keyring is stopped before the bus it is connected to, and each process gets up to 5 s to
    // exit.
    ~KeyringSession() {
        for (QProcess* process : {&m_keyring, &m_bus}) {
            process->terminate();
            process->waitForFinished(5000);
        }
    }
    bool ready() const { return m_ready; }
    const QString& address() const { return m_address; }
    const QProcessEnvironment& environment() const { return m_env; }

private:
    QProcessEnvironment m_env;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;
    bool m_ready = false;
};

TEST(SystemSecretStore, KeepsTheSecretInTheKeyringAndNoFile) {
    // A missing tool fails the test when test::servicesRequired() says so; otherwise the test is
    // skipped.
    for (const char* tool : {"dbus-daemon", "gnome-keyring-daemon", "secret-tool"}) {
        if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty()) {
            if (test::servicesRequired())
                FAIL() << tool << " is missing";
            GTEST_SKIP() << "SKIPPED LOUDLY: " << tool << " is missing";
        }
    }
    QTemporaryDir dir;
    KeyringSession session(dir.path());
    ASSERT_TRUE(session.ready()) << "gnome-keyring-daemon did not come up";
    // GDBus reads the address when it first connects, which is now.
    qputenv("DBUS_SESSION_BUS_ADDRESS", session.address().toUtf8());

    const QString config = dir.path() + QStringLiteral("/config");
    auto store = createSystemSecretStore(config);
    EXPECT_EQ(store->describe(), QStringLiteral("the Secret Service"));
    ASSERT_TRUE(store->write(QStringLiteral("dropbox"), "{\"access_token\":\"at-1\"}"));

    QProcess lookup;
    lookup.setProcessEnvironment(session.environment());
    // secret-tool looks the value up by the attributes application=tonewell and name=<secret
    // name>, which shows the store saves under exactly those.
    lookup.start(QStringLiteral("secret-tool"),
                 {QStringLiteral("lookup"), QStringLiteral("application"),
                  QStringLiteral("tonewell"), QStringLiteral("name"), QStringLiteral("dropbox")});
    ASSERT_TRUE(lookup.waitForFinished(10000));
    EXPECT_EQ(lookup.readAllStandardOutput(), QByteArray("{\"access_token\":\"at-1\"}"));
    // The system store must not also leave a token file in the config folder.
    EXPECT_FALSE(QFile::exists(config + QStringLiteral("/dropbox.token")));
    EXPECT_EQ(store->read(QStringLiteral("dropbox")), QByteArray("{\"access_token\":\"at-1\"}"));

    EXPECT_TRUE(store->remove(QStringLiteral("dropbox")));
    EXPECT_EQ(store->read(QStringLiteral("dropbox")), std::nullopt);
    // The store is released before the variable is cleared and before the session's daemons stop
    // at scope end.
    store.reset();
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace
} // namespace tonewell::secrets
