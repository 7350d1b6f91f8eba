#include "platform/defaults/SettingsFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonewell {

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

SettingsFile::Signature signatureOf(const struct stat& info) {
    const auto ns = [](const timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return {info.st_dev, info.st_ino, info.st_size, ns(info.st_ctim), ns(info.st_mtim)};
}

class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    /// Closes now; false with errno set when the close reports an error (NFS reports late
    /// write errors here).
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

// A link to a link is followed to the end, as the reader sees the file.
QString resolveLinks(const QString& path) {
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info = QFileInfo(info.symLinkTarget());
    return info.filePath();
}

} // namespace

SettingsFile::ReadResult SettingsFile::read(const QString& path, qint64 maximumSize) {
    ReadResult result;
    // Not blocking, so that a FIFO in the file's place cannot hang the start-up.
    const Descriptor fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return result;
        result.status = ReadResult::Status::unreadable;
        result.error = systemError(errno);
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        result.status = ReadResult::Status::unreadable;
        result.error = systemError(errno);
        return result;
    }
    result.signature = signatureOf(info);
    if (!S_ISREG(info.st_mode)) {
        result.status = ReadResult::Status::unreadable;
        result.error = QStringLiteral("not a regular file");
        return result;
    }
    if (info.st_size > maximumSize) {
        result.status = ReadResult::Status::tooLarge;
        return result;
    }
    // Room for one byte more than fstat saw tells a file that grew since; it may grow up to one
    // byte past the limit, which tells one that grew too large.
    result.bytes.resize(qsizetype(info.st_size) + 1);
    qsizetype filled = 0;
    while (filled <= maximumSize) {
        if (filled == result.bytes.size())
            result.bytes.resize(qsizetype(maximumSize) + 1);
        const ssize_t n =
            ::read(fd.get(), result.bytes.data() + filled, size_t(result.bytes.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.status = ReadResult::Status::unreadable;
            result.error = systemError(errno);
            result.bytes.clear();
            return result;
        }
        if (n == 0)
            break;
        filled += n;
    }
    if (filled > maximumSize) {
        result.status = ReadResult::Status::tooLarge;
        result.bytes.clear();
        return result;
    }
    result.bytes.truncate(filled);
    result.status = ReadResult::Status::read;
    return result;
}

std::optional<SettingsFile::Signature> SettingsFile::signature(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return signatureOf(info);
}

bool SettingsFile::replace(const QString& path, const QByteArray& bytes, QString* error,
                           Signature* written) {
    const QString target = resolveLinks(path);
    const QFileInfo targetInfo(target);
    const QByteArray folder = QFile::encodeName(targetInfo.absolutePath());
    const QByteArray finalName = QFile::encodeName(targetInfo.absoluteFilePath());
    // One writer at a time holds the lock, so a fixed name is enough; one left by a crash is
    // reused.
    const QByteArray tempName = folder + "/." + QFile::encodeName(targetInfo.fileName()) + ".tmp";
    const auto fail = [&](int code) {
        ::unlink(tempName.constData());
        *error = systemError(code);
        return false;
    };

    if (::unlink(tempName.constData()) != 0 && errno != ENOENT)
        return fail(errno);
    mode_t mode = 0666;
    struct stat old {};
    const bool replacing = ::stat(finalName.constData(), &old) == 0;
    if (replacing)
        mode = old.st_mode & 07777;
    Descriptor fd(::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        *error = systemError(errno);
        return false;
    }
    // A new file takes the umask's permissions, a replacement the old file's.
    if (!replacing) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd.get(), mode) != 0)
        return fail(errno);
    if (!writeAll(fd.get(), bytes))
        return fail(errno);
    // Some file systems report a full disk only when the data is flushed.
    if (::fsync(fd.get()) != 0)
        return fail(errno);
    if (!fd.close())
        return fail(errno);
    if (::rename(tempName.constData(), finalName.constData()) != 0)
        return fail(errno);

    // The rename itself survives a power loss once the folder is synced.
    const Descriptor folderFd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() >= 0)
        ::fsync(folderFd.get());
    struct stat info {};
    if (::stat(finalName.constData(), &info) == 0)
        *written = signatureOf(info);
    return true;
}

std::optional<SettingsFile::Lock> SettingsFile::Lock::acquire(const QString& path, QString* error) {
    const QByteArray name = QFile::encodeName(path) + ".lock";
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // flock needs no write access: a lock file left by another user still serves.
    if (fd < 0 && errno == EACCES)
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = systemError(errno);
        return std::nullopt;
    }
    int status;
    while ((status = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (status != 0) {
        *error = systemError(errno);
        ::close(fd);
        return std::nullopt;
    }
    return Lock(fd);
}

SettingsFile::Lock::Lock(Lock&& other) noexcept
    : m_fd(other.m_fd) {
    other.m_fd = -1;
}

SettingsFile::Lock::~Lock() {
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

} // namespace tonewell
