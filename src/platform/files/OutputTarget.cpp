#include "platform/files/OutputTarget.h"

#include "platform/files/TemporaryFile.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tonewell {

namespace {

constexpr int kMaxLinks = 40; // as the kernel's own limit on a path

std::string errnoText(int code) {
    return std::generic_category().message(code);
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

/// A link in /proc (/dev/stdout leads to /proc/self/fd/1) names an open file, not a path: it
/// is written through, never followed by name and replaced.
bool isProcLink(const std::string& link) {
    struct statfs info {};
    return ::statfs(folderOf(link).c_str(), &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

/// The descriptor of this process that `link` (/proc/self/fd/N, /dev/fd/N) stands for; -1 for
/// another process's or anything else.
int ownDescriptor(const std::string& link) {
    char folder[PATH_MAX];
    if (!::realpath(folderOf(link).c_str(), folder) ||
        folder != "/proc/" + std::to_string(::getpid()) + "/fd")
        return -1;
    const std::string number = link.substr(link.rfind('/') + 1);
    int fd = -1;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), fd);
    return error == std::errc() && end == number.data() + number.size() ? fd : -1;
}

} // namespace

std::unique_ptr<OutputTarget> OutputTarget::open(const std::string& path, std::string* error) {
    const auto fail = [&](const std::string& why) -> std::unique_ptr<OutputTarget> {
        if (error)
            *error = "Cannot write " + path + ": " + why;
        return nullptr;
    };
    std::unique_ptr<OutputTarget> target(new OutputTarget);
    const auto direct = [&](int fd) -> std::unique_ptr<OutputTarget> {
        if (fd < 0)
            return fail(errnoText(errno));
        target->m_fd = fd;
        struct stat info {};
        const int flags = ::fcntl(fd, F_GETFL);
        target->m_seekable =
            ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flags >= 0 && !(flags & O_APPEND);
        if (target->m_seekable)
            target->m_startOffset = ::lseek(fd, 0, SEEK_CUR);
        return std::move(target);
    };

    if (path == "-")
        return direct(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
    if (path.empty())
        return fail("not a file name");

    std::string name = path;
    struct stat info {};
    bool exists = false;
    for (int hops = 0;; ++hops) {
        if (::lstat(name.c_str(), &info) != 0) {
            if (errno != ENOENT)
                return fail(errnoText(errno));
            break; // a new name, or a link to one
        }
        if (!S_ISLNK(info.st_mode)) {
            exists = true;
            break;
        }
        if (hops == kMaxLinks)
            return fail(errnoText(ELOOP));
        if (isProcLink(name)) {
            // One of ours is shared as "-" is, with its offset and flags (a pipe, a socket, a
            // file opened for appending); another process's is opened anew.
            if (const int own = ownDescriptor(name); own >= 0)
                return direct(::fcntl(own, F_DUPFD_CLOEXEC, 0));
            return direct(::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        }
        std::vector<char> buffer(std::size_t(info.st_size > 0 ? info.st_size : 255) + 1);
        const ssize_t length = ::readlink(name.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return fail(errnoText(errno));
        if (std::size_t(length) >= buffer.size()) {
            --hops; // it grew since lstat: read it again
            continue;
        }
        const std::string next(buffer.data(), std::size_t(length));
        name = next.front() == '/' ? next : folderOf(name) + '/' + next;
    }
    if (exists && S_ISDIR(info.st_mode))
        return fail("it is a folder");
    if (exists && !S_ISREG(info.st_mode))
        return direct(::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (name.back() == '/')
        return fail("not a file name");

    target->m_temp = TemporaryFile::create(folderOf(name));
    if (!target->m_temp)
        return fail(errnoText(errno));
    target->m_fd = target->m_temp->fd();
    target->m_seekable = true;
    target->m_renameTo = name;
    target->m_keepMode = exists ? (info.st_mode & 07777) : 0;
    return target;
}

OutputTarget::~OutputTarget() {
    discard();
}

bool OutputTarget::commit(std::string* error) {
    const auto fail = [&](int code) {
        if (error)
            *error = errnoText(code);
        discard();
        return false;
    };
    if (m_fd < 0)
        return fail(EBADF);
    if (!m_temp) {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0 || fail(errno);
    }
    // The replaced file keeps its permissions.
    if (m_keepMode != 0 && ::fchmod(m_fd, m_keepMode) != 0)
        return fail(errno);
    m_fd = -1;
    if (!m_temp->close())
        return fail(errno);
    if (::rename(m_temp->path().c_str(), m_renameTo.c_str()) != 0)
        return fail(errno);
    m_temp->release();
    m_temp.reset();
    return true;
}

void OutputTarget::discard() {
    if (m_temp) {
        m_temp.reset(); // closes and removes
    } else if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = -1;
}

} // namespace tonewell
