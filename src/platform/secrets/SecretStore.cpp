/*
 * Keeps small named secrets either in the Secret Service through libsecret or in per-name files,
 * with the choice made lazily. FirstUseSecretStore forwards every call to a store that
 * chooseSecretStore builds on first use: the file store alone when there is no session bus address
 * or no service answers, otherwise a ServiceSecretStore that owns the file store as its fallback.
 * A service read that finds nothing asks the files. A write the service refuses goes to a file,
 * and a write the service accepts deletes the file copy. The file store writes each secret to a
 * fresh temporary file and renames it into place.
 */
#include "platform/secrets/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonewell::secrets {

Q_LOGGING_CATEGORY(lcSecrets, "tonewell.secrets")

namespace {

// A real secret is a few hundred bytes; anything much larger is not ours.
constexpr qint64 maximumSecretSize = 64 * 1024;

// A valid name is 1 to 64 ASCII lowercase letters, digits or hyphens. Because '/' and '.' can
// never pass, path() always stays inside the folder: "dropbox" passes, while "../x" and "Dropbox"
// are rejected.
bool isValidName(const QString& name) {
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const QChar c : name) {
        // QChar::isLower also accepts non-ASCII lowercase such as 'é', so the check above 127 is
        // what keeps names ASCII.
        if (!(c.isLower() || c.isDigit() || c == u'-') || c.unicode() > 127)
            return false;
    }
    return true;
}

// Uses the text strerror gives for `code`, decoded from the local 8-bit encoding.
QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

class FileSecretStore : public SecretStore {
public:
    explicit FileSecretStore(QString folder)
        : m_folder(std::move(folder)) {}

    // Builds "<folder>/<name>.token", so "dropbox" becomes "<folder>/dropbox.token".
    QString path(const QString& name) const {
        return m_folder + u'/' + name + QStringLiteral(".token");
    }

    std::optional<QByteArray> read(const QString& name) override {
        if (!isValidName(name))
            return std::nullopt;
        const QByteArray file = QFile::encodeName(path(name));
        // O_NOFOLLOW makes the open fail when the file is a symbolic link, instead of reading
        // whatever the link points to.
        const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            // ENOENT is the ordinary "nothing stored" case, so it returns nullopt without a
            // warning.
            if (errno != ENOENT)
                qCWarning(lcSecrets).noquote() << "Cannot read" << path(name) << systemError(errno);
            return std::nullopt;
        }
        struct stat info {};
        QByteArray secret;
        // Only a regular file of at most 64 KiB is read; a directory, a FIFO or a larger file
        // makes ok false.
        bool ok =
            ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maximumSecretSize;
        // Any group or other permission bit (077) is dropped to 0600 through the open descriptor
        // before the contents are read.
        if (ok && (info.st_mode & 077) != 0) {
            // Someone widened it; the secret may have been seen, but it is still ours to use.
            qCWarning(lcSecrets).noquote() << path(name) << "was readable by others; made private";
            ::fchmod(fd, 0600);
        }
        // Reads in 4096-byte chunks until end of file and retries after EINTR. The size cap is
        // checked again here because the file can grow after fstat. A 64 KiB file takes 16 full
        // reads, and the 17th returns 0 and ends the loop.
        while (ok) {
            char buffer[4096];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 || secret.size() + got > maximumSecretSize)
                ok = false;
            else if (got == 0)
                break;
            else
                secret.append(buffer, got);
        }
        ::close(fd);
        // A single warning covers failures of fstat, of the file type or size check, and of read;
        // the secret is never logged.
        if (!ok) {
            qCWarning(lcSecrets).noquote() << "Cannot read" << path(name);
            return std::nullopt;
        }
        return secret;
    }

    bool write(const QString& name, const QByteArray& secret, QString* error) override {
        // Logs the message and, when the caller passed `error`, copies it there. Every message
        // holds only names and paths, never the secret.
        auto fail = [&](const QString& text) {
            qCWarning(lcSecrets).noquote() << text;
            if (error)
                *error = text;
            return false;
        };
        if (!isValidName(name))
            return fail(QStringLiteral("Not a secret's name: ") + name);
        // mkpath creates any missing parents and also succeeds when the folder already exists.
        if (!QDir().mkpath(m_folder))
            return fail(QStringLiteral("Cannot create ") + m_folder);
        const QString finalPath = path(name);
        // Builds a hidden, unlikely-to-repeat name, ".<name>.<random in base 36>.part", in the
        // same folder, so the later rename stays on one filesystem. O_EXCL makes the open fail
        // rather than reuse an existing file.
        const QString temporary = m_folder + QStringLiteral("/.") + name + u'.' +
                                  QString::number(QRandomGenerator::system()->generate(), 36) +
                                  QStringLiteral(".part");
        const QByteArray temporaryFile = QFile::encodeName(temporary);
        const int fd = ::open(temporaryFile.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return fail(QStringLiteral("Cannot write in %1: %2").arg(m_folder, systemError(errno)));
        // The umask can only narrow 0600; this makes it exact whatever the folder's ACLs.
        bool ok = ::fchmod(fd, 0600) == 0;
        qsizetype written = 0;
        // Keeps writing after a partial write and retries after EINTR. A write that returns 0
        // counts as failure, so the loop cannot spin forever.
        while (ok && written < secret.size()) {
            const ssize_t put = ::write(fd, secret.constData() + written,
                                        static_cast<size_t>(secret.size() - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                ok = false;
            else
                written += put;
        }
        // Flushes the data to disk before the rename, so the name never points at a file whose
        // contents were not stored.
        ok = ok && ::fsync(fd) == 0;
        const int code = errno;
        // close runs even when an earlier step failed, so the descriptor is released on every
        // path.
        ok = ::close(fd) == 0 && ok;
        // rename replaces any old file in one step, so a reader sees either the old secret or the
        // new one.
        if (ok &&
            ::rename(temporaryFile.constData(), QFile::encodeName(finalPath).constData()) != 0)
            ok = false;
        if (!ok) {
            const int saved = errno ? errno : code;
            ::unlink(temporaryFile.constData());
            return fail(QStringLiteral("Cannot write %1: %2").arg(finalPath, systemError(saved)));
        }
        return true;
    }

    bool remove(const QString& name) override {
        // An invalid name can have no file, so "nothing left" is already true.
        if (!isValidName(name))
            return true;
        // A file that is already gone counts as deleted.
        if (::unlink(QFile::encodeName(path(name)).constData()) != 0 && errno != ENOENT) {
            qCWarning(lcSecrets).noquote() << "Cannot delete" << path(name) << systemError(errno);
            return false;
        }
        return true;
    }

    QString describe() const override { return m_folder; }

private:
    QString m_folder;
};

// Built once on first call. made{} zeroes the entries after the two attributes, which ends
// libsecret's attribute list. Items are matched on application and name.
const SecretSchema* schema() {
    static const SecretSchema value = [] {
        SecretSchema made{};
        made.name = "org.tonewell.Secret";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &value;
}

// Takes ownership of `error`: returns its message and frees it. A null error gives an empty
// string.
QString takeError(GError* error) {
    const QString text = error ? QString::fromUtf8(error->message) : QString();
    if (error)
        g_error_free(error);
    return text;
}

/// The Secret Service, with the file store behind it for a service that refuses a write (a
/// locked collection nobody can unlock here).
class ServiceSecretStore : public SecretStore {
public:
    // Takes over the caller's reference to `service`; the destructor releases it.
    ServiceSecretStore(SecretService* service, std::unique_ptr<SecretStore> fallback)
        : m_service(service)
        , m_fallback(std::move(fallback)) {}
    ~ServiceSecretStore() override { g_object_unref(m_service); }

    std::optional<QByteArray> read(const QString& name) override {
        if (!isValidName(name))
            return std::nullopt;
        GError* error = nullptr;
        const QByteArray key = name.toUtf8();
        // A null result with no error means the service holds no such item. Both that case and a
        // failed lookup fall through to the file store below.
        gchar* password = secret_password_lookup_sync(schema(), nullptr, &error, "application",
                                                      "tonewell", "name", key.constData(), nullptr);
        if (password) {
            // Copies the password up to its terminating NUL, then frees libsecret's copy with its
            // own free function.
            QByteArray secret(password);
            secret_password_free(password);
            return secret;
        }
        if (error)
            qCWarning(lcSecrets).noquote() << "Secret Service lookup failed:" << takeError(error);
        // Asking the file store here is what finds a secret that went to a file after the service
        // refused it.
        return m_fallback->read(name);
    }

    bool write(const QString& name, const QByteArray& secret, QString* error) override {
        if (!isValidName(name))
            return m_fallback->write(name, secret, error);
        GError* serviceError = nullptr;
        const QByteArray key = name.toUtf8();
        // Builds the label a keyring manager shows for the item, for example "Tonewell dropbox
        // sign-in".
        const QByteArray label = "Tonewell " + key + " sign-in";
        const gboolean stored = secret_password_store_sync(
            schema(), SECRET_COLLECTION_DEFAULT, label.constData(), secret.constData(), nullptr,
            &serviceError, "application", "tonewell", "name", key.constData(), nullptr);
        if (stored) {
            // Deletes any older file copy so that a later read cannot fall back to it. The result
            // is not needed for the write to count as done.
            m_fallback->remove(name);
            return true;
        }
        qCWarning(lcSecrets).noquote()
            << "Secret Service refused the secret (" << takeError(serviceError)
            << "); keeping it in" << m_fallback->describe();
        // After a refusal, the return value and `error` come from the file store alone.
        return m_fallback->write(name, secret, error);
    }

    bool remove(const QString& name) override {
        // The file is removed first and regardless of the name. A service with no matching item
        // reports no error, so ok turns false only on a real failure of either store.
        bool ok = m_fallback->remove(name);
        if (!isValidName(name))
            return ok;
        GError* error = nullptr;
        const QByteArray key = name.toUtf8();
        secret_password_clear_sync(schema(), nullptr, &error, "application", "tonewell", "name",
                                   key.constData(), nullptr);
        if (error) {
            qCWarning(lcSecrets).noquote() << "Secret Service delete failed:" << takeError(error);
            ok = false;
        }
        return ok;
    }

    QString describe() const override { return QStringLiteral("the Secret Service"); }

private:
    SecretService* m_service;
    std::unique_ptr<SecretStore> m_fallback;
};

} // namespace

std::unique_ptr<SecretStore> createFileSecretStore(const QString& folder) {
    return std::make_unique<FileSecretStore>(folder);
}

namespace {

/// Decides between the service and the files when a secret is first asked for, so a process
/// that never touches one never talks to the session bus.
class FirstUseSecretStore : public SecretStore {
public:
    explicit FirstUseSecretStore(QString configDir)
        : m_configDir(std::move(configDir)) {}

    std::optional<QByteArray> read(const QString& name) override { return store().read(name); }
    bool write(const QString& name, const QByteArray& secret, QString* error) override {
        return store().write(name, secret, error);
    }
    bool remove(const QString& name) override { return store().remove(name); }
    QString describe() const override { return store().describe(); }

private:
    // Builds the store on the first call and keeps it for the object's lifetime. m_store is
    // mutable so that the const describe() can also trigger the choice.
    SecretStore& store() const {
        if (!m_store)
            m_store = chooseSecretStore(m_configDir);
        return *m_store;
    }
    static std::unique_ptr<SecretStore> chooseSecretStore(const QString& configDir);

    QString m_configDir;
    mutable std::unique_ptr<SecretStore> m_store;
};

} // namespace

std::unique_ptr<SecretStore> createSystemSecretStore(const QString& configDir) {
    return std::make_unique<FirstUseSecretStore>(configDir);
}

std::unique_ptr<SecretStore> FirstUseSecretStore::chooseSecretStore(const QString& configDir) {
    // Built first so that it serves both as the result when there is no service and as the service
    // store's fallback.
    auto files = createFileSecretStore(configDir);
    // Without a session bus GDBus would try to autolaunch one; nothing of ours should.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return files;
    GError* error = nullptr;
    // Blocks until the service answers. SECRET_SERVICE_OPEN_SESSION also opens the session used to
    // transfer secrets. A missing service is logged only at debug level because the file store is
    // a normal outcome.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) {
        qCDebug(lcSecrets).noquote() << "No Secret Service:" << takeError(error);
        return files;
    }
    // Hands over the service reference together with ownership of the file store.
    return std::make_unique<ServiceSecretStore>(service, std::move(files));
}

} // namespace tonewell::secrets
