#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace tonewell::secrets {

/// Small secrets (sign-in tokens) kept apart from the settings. A secret is read, written and
/// deleted whole by its name ("dropbox"). The secret's bytes never appear in a log line or an
/// error text. Main thread; calls may block briefly on the session bus.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    /// The secret, or nullopt when none is stored (or it cannot be read, which is logged).
    virtual std::optional<QByteArray> read(const QString& name) = 0;
    /// Replaces the secret; false with `error` (without the secret) when it could not be kept.
    virtual bool write(const QString& name, const QByteArray& secret, QString* error = nullptr) = 0;
    /// Deletes the secret; true when none is left.
    virtual bool remove(const QString& name) = 0;
    /// Where secrets go, for messages: "the Secret Service" or the file's folder.
    virtual QString describe() const = 0;
};

/// The Secret Service (libsecret) when one answers on the session bus, else files in
/// `configDir` (NAME.token, readable by the user only). A secret written to the file because
/// the service refused it is still found, and a later write to the service removes the file.
/// Which of the two is decided when a secret is first used, not when this is made.
std::unique_ptr<SecretStore> createSystemSecretStore(const QString& configDir);

/// NAME.token files in `folder`, mode 0600 from their creation: each write makes a new file
/// with O_EXCL and renames it over the old one, so no reader ever sees a half-written secret
/// or a moment of wider permissions.
std::unique_ptr<SecretStore> createFileSecretStore(const QString& folder);

} // namespace tonewell::secrets
