#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

namespace tonewell {

/// The file beneath the user-defaults store: bounded reads, an advisory lock that every process
/// writing the file takes, and writes that replace the file only once the new bytes are on disk.
/// Paths are in the file system's encoding as QFile encodes them.
class SettingsFile {
public:
    /// Tells one version of the file from another without reading it. Each write makes a new
    /// file, so a rename by another process changes at least the inode or the change time.
    struct Signature {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 changeTimeNs = 0;
        qint64 modifyTimeNs = 0;
        friend bool operator==(const Signature&, const Signature&) = default;
    };

    struct ReadResult {
        enum class Status { missing, read, tooLarge, unreadable };
        Status status = Status::missing;
        QByteArray bytes;
        Signature signature;
        QString error; ///< why it is unreadable
    };

    /// Reads the file at `path` when it is a regular file of at most `maximumSize` bytes; a
    /// larger one is not read at all.
    static ReadResult read(const QString& path, qint64 maximumSize);
    /// The signature of what `path` names now; none when nothing is there.
    static std::optional<Signature> signature(const QString& path);

    /// Replaces the file `path` names (the file a symbolic link points to) with `bytes`: a
    /// temporary file beside it, synced, given the old file's permissions, then renamed over it.
    /// On any failure the old file stays as it was, the temporary file is removed and `error`
    /// holds the system's reason. Call with the lock held.
    static bool replace(const QString& path, const QByteArray& bytes, QString* error,
                        Signature* written);

    /// Exclusive advisory lock (flock) on "<path>.lock", held while the object lives; released
    /// by the kernel if the process dies. Waits for another process's lock.
    class Lock {
    public:
        /// Empty, with `error` set, when the lock file can be neither created nor opened.
        static std::optional<Lock> acquire(const QString& path, QString* error);
        Lock(Lock&& other) noexcept;
        Lock& operator=(Lock&&) = delete;
        ~Lock();

    private:
        explicit Lock(int fd)
            : m_fd(fd) {}
        int m_fd;
    };
};

} // namespace tonewell
