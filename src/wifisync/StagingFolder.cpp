/*
 * Confines every staging-folder operation to one directory held as an O_PATH root descriptor.
 * Client paths are parsed into components that cannot climb above the root, and opens go through
 * openat2 with resolution kept beneath it and off symlinks. Uploads are written to random
 * dot-prefixed temporaries in the root, then renamed into their folder. Renames and new folders
 * take a numbered name rather than replace an existing entry. Failures come back as a PathFault
 * and an optional errno through out pointers that may be null.
 */
#include "wifisync/StagingFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <random>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tonewell::wifisync {

namespace {

// Longest single path component that parse and isPlainName accept.
constexpr std::size_t kMaxNameBytes = 255;
// Longest whole path text that parse accepts, checked before any splitting.
constexpr std::size_t kMaxPathBytes = 4096;
// The leading dot keeps temporaries out of listings that hide dot names; list() also skips them at
// the root.
constexpr std::string_view kTemporaryPrefix = ".tonewell-upload-";
// Enough tries for any folder a person fills by hand; past it the folder counts as full.
constexpr int kMaxCounter = 100000;

// Opens `relative` under dirFd with openat2. RESOLVE_BENEATH refuses absolute paths and climbs out
// (EXDEV), and the symlink flags refuse any link on the way (ELOOP). EAGAIN is retried; the result
// is otherwise the descriptor, or -1 with errno set.
int openBeneath(int dirFd, const std::string& relative, int flags, mode_t mode = 0) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = mode;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
        fd = ::syscall(SYS_openat2, dirFd, relative.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EAGAIN);
    return static_cast<int>(fd);
}

void setFault(PathFault* fault, PathFault value) {
    if (fault != nullptr)
        *fault = value;
}

void setError(int* error, int value) {
    if (error != nullptr)
        *error = value;
}

// Deletes everything inside dirFd depth-first but leaves dirFd's own directory in place. It
// continues past a failed entry and returns false if anything survived. Symlinks are unlinked
// rather than followed, since fstatat does not follow them.
bool removeTree(int dirFd) {
    // fdopendir takes ownership of its descriptor, so a duplicate is handed over and the caller's
    // dirFd stays open.
    UniqueFd listing(::dup(dirFd));
    if (!listing.valid())
        return false;
    DIR* dir = ::fdopendir(listing.get());
    if (dir == nullptr)
        return false;
    listing.release();
    bool ok = true;
    while (dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            UniqueFd child(
                ::openat(dirFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.valid() || !removeTree(child.get())) {
                ok = false;
                continue;
            }
            // unlinkat comes first in the expression so it still runs after an earlier failure.
            ok = ::unlinkat(dirFd, entry->d_name, AT_REMOVEDIR) == 0 && ok;
        } else {
            ok = ::unlinkat(dirFd, entry->d_name, 0) == 0 && ok;
        }
    }
    ::closedir(dir);
    return ok;
}

} // namespace

UniqueFd::~UniqueFd() {
    if (m_fd >= 0)
        ::close(m_fd);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

int UniqueFd::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

// Display form: the root is "/", and components ["a","b"] give "/a/b".
std::string StagedPath::text() const {
    if (components.empty())
        return "/";
    std::string text;
    for (const std::string& component : components)
        text += '/' + component;
    return text;
}

// Form passed to openat2 under the root: the root is ".", and ["a","b"] give "a/b".
std::string StagedPath::relative() const {
    if (components.empty())
        return ".";
    std::string text = components.front();
    for (std::size_t i = 1; i < components.size(); ++i)
        text += '/' + components[i];
    return text;
}

StagedPath StagedPath::parent() const {
    StagedPath parent = *this;
    if (!parent.components.empty())
        parent.components.pop_back();
    return parent;
}

StagedPath StagedPath::child(std::string name) const {
    StagedPath child = *this;
    child.components.push_back(std::move(name));
    return child;
}

// Maps an errno from opening or renaming to the fault callers report; any errno not listed becomes
// Failed.
PathFault faultForErrno(int error) {
    switch (error) {
    case ENOENT:
        return PathFault::Missing;
    case ENOTDIR:
        return PathFault::NotDirectory;
    case EISDIR:
        return PathFault::IsDirectory;
    case ELOOP:  // a symlink on the way
    case EXDEV:  // the walk would leave the folder
    case EACCES: // not ours to read
    case EPERM:
        return PathFault::Refused;
    default:
        return PathFault::Failed;
    }
}

// An O_PATH descriptor serves only as the directory for the *at calls. On failure valid() is
// false, and `error`, if given, receives the strerror text.
StagingFolder::StagingFolder(const std::string& path, std::string* error)
    : m_root(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
    if (!m_root.valid() && error != nullptr)
        *error = std::strerror(errno);
}

// Normalises a client path without touching the disk. Empty steps and "." vanish, ".." drops the
// previous component, and leading slashes are ignored. Example: "a//./b/../c" gives ["a","c"]; ""
// and "/" give the root; "../x" is nullopt because ".." would climb above the root.
std::optional<StagedPath> StagingFolder::parse(std::string_view value) {
    if (value.size() > kMaxPathBytes || value.find('\0') != std::string_view::npos)
        return std::nullopt;
    StagedPath path;
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t end = value.find('/', start);
        if (end == std::string_view::npos)
            end = value.size();
        const std::string_view step = value.substr(start, end - start);
        start = end + 1;
        if (step.empty() || step == ".")
            continue;
        if (step.size() > kMaxNameBytes)
            return std::nullopt;
        if (step == "..") {
            if (path.components.empty())
                return std::nullopt;
            path.components.pop_back();
            continue;
        }
        path.components.emplace_back(step);
    }
    return path;
}

bool StagingFolder::isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.size() <= kMaxNameBytes &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Puts " (N)" before the last extension: ("song.mp3", 1) gives "song (1).mp3" and ("a.tar.gz", 2)
// gives "a.tar (2).gz". A name with no dot, or one starting with a dot such as ".hidden", gets the
// suffix at the end.
std::string StagingFolder::numberedName(const std::string& name, int counter) {
    const std::string suffix = " (" + std::to_string(counter) + ")";
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

bool StagingFolder::isTemporaryName(std::string_view name) {
    return name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix;
}

// On success the fault is reset to None; errno is reported only on failure.
UniqueFd StagingFolder::open(const StagedPath& path, int flags, PathFault* fault,
                             int* error) const {
    UniqueFd fd(openBeneath(m_root.get(), path.relative(), flags));
    if (!fd.valid()) {
        setError(error, errno);
        setFault(fault, faultForErrno(errno));
    } else {
        setFault(fault, PathFault::None);
    }
    return fd;
}

// Opens the directory holding the path's leaf as an O_PATH handle for the *at calls that act on
// that leaf.
UniqueFd StagingFolder::openParent(const StagedPath& path, PathFault* fault, int* error) const {
    UniqueFd parent = open(path.parent(), O_PATH | O_DIRECTORY, fault, error);
    // A parent that is a file means the entry cannot exist.
    if (!parent.valid() && fault != nullptr && *fault == PathFault::NotDirectory)
        *fault = PathFault::Missing;
    return parent;
}

std::optional<std::vector<StagedEntry>> StagingFolder::list(const StagedPath& path,
                                                            PathFault* fault) const {
    UniqueFd folder = open(path, O_RDONLY | O_DIRECTORY, fault);
    if (!folder.valid())
        return std::nullopt;
    // readdir needs a readable descriptor, hence O_RDONLY above; the DIR owns and closes this
    // duplicate while `folder` stays open for fstatat.
    UniqueFd listing(::dup(folder.get()));
    DIR* dir = listing.valid() ? ::fdopendir(listing.get()) : nullptr;
    if (dir == nullptr) {
        setFault(fault, PathFault::Failed);
        return std::nullopt;
    }
    listing.release();
    std::vector<StagedEntry> entries;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        // Temporaries are only created in the root, so names in subfolders are never skipped for
        // their prefix.
        if (name == "." || name == ".." || (path.isRoot() && isTemporaryName(name)))
            continue;
        struct stat info {};
        if (::fstatat(folder.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone since readdir
        // Symlinks, devices and other entry types are left out; folders carry size 0.
        if (S_ISDIR(info.st_mode))
            entries.push_back({std::string(name), true, 0});
        else if (S_ISREG(info.st_mode))
            entries.push_back({std::string(name), false, static_cast<std::uint64_t>(info.st_size)});
    }
    ::closedir(dir);
    return entries;
}

// Creates an empty upload file in the root under a random 16-hex-digit name. O_EXCL turns a clash
// into EEXIST, which earns another try; any other error stops at once. After 16 clashes it gives
// up with EEXIST. `name` is written unconditionally.
UniqueFd StagingFolder::createTemporary(std::string* name, int* error) const {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        std::string candidate = std::string(kTemporaryPrefix) + suffix;
        UniqueFd fd(::openat(m_root.get(), candidate.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (fd.valid()) {
            *name = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST) {
            setError(error, errno);
            return {};
        }
    }
    setError(error, EEXIST);
    return {};
}

void StagingFolder::removeTemporary(const std::string& name) const {
    ::unlinkat(m_root.get(), name.c_str(), 0);
}

void StagingFolder::removeStaleTemporaries() const {
    PathFault fault = PathFault::None;
    UniqueFd folder = open(StagedPath{}, O_RDONLY | O_DIRECTORY, &fault);
    DIR* dir = folder.valid() ? ::fdopendir(folder.release()) : nullptr;
    if (dir == nullptr)
        return;
    while (dirent* entry = ::readdir(dir)) {
        if (isTemporaryName(entry->d_name))
            ::unlinkat(m_root.get(), entry->d_name, 0);
    }
    ::closedir(dir);
}

// Renames a finished temporary from the root into `folder` as `name`, numbering on a clash: if
// "take.wav" and "take (1).wav" exist, it lands as "take (2).wav". Returns the path actually used;
// on failure the temporary stays in the root.
std::optional<StagedPath> StagingFolder::placeTemporary(const std::string& temporary,
                                                        const StagedPath& folder,
                                                        const std::string& name, PathFault* fault,
                                                        int* error) const {
    UniqueFd target = open(folder, O_PATH | O_DIRECTORY, fault, error);
    if (!target.valid())
        return std::nullopt;
    std::string candidate = name;
    // The first try uses the name as given; each EEXIST moves on to the next number, up to
    // kMaxCounter.
    for (int counter = 1; counter <= kMaxCounter; ++counter) {
        if (::renameat2(m_root.get(), temporary.c_str(), target.get(), candidate.c_str(),
                        RENAME_NOREPLACE) == 0)
            return folder.child(candidate);
        if (errno != EEXIST) {
            setError(error, errno);
            setFault(fault, PathFault::Failed);
            return std::nullopt;
        }
        candidate = numberedName(name, counter);
    }
    setError(error, EEXIST);
    setFault(fault, PathFault::Failed);
    return std::nullopt;
}

// Renames `from` to `to`, numbering the destination leaf on a clash as placeTemporary does, and
// returns where the entry ended up. Neither end may be the root.
std::optional<StagedPath> StagingFolder::move(const StagedPath& from, const StagedPath& to,
                                              PathFault* fault, int* error) const {
    if (from.isRoot() || to.isRoot()) {
        setFault(fault, PathFault::Refused);
        return std::nullopt;
    }
    UniqueFd source = openParent(from, fault, error);
    if (!source.valid())
        return std::nullopt;
    // The source is checked before the destination's parent is opened, so a missing source reports
    // Missing rather than a fault from the target side.
    struct stat info {};
    if (::fstatat(source.get(), from.leaf().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        setError(error, errno);
        setFault(fault, PathFault::Missing);
        return std::nullopt;
    }
    UniqueFd target = openParent(to, fault, error);
    if (!target.valid())
        return std::nullopt;
    std::string candidate = to.leaf();
    for (int counter = 1; counter <= kMaxCounter; ++counter) {
        if (::renameat2(source.get(), from.leaf().c_str(), target.get(), candidate.c_str(),
                        RENAME_NOREPLACE) == 0)
            return to.parent().child(candidate);
        if (errno != EEXIST) {
            setError(error, errno);
            // A folder moved into itself.
            setFault(fault, errno == EINVAL ? PathFault::Refused : faultForErrno(errno));
            return std::nullopt;
        }
        candidate = numberedName(to.leaf(), counter);
    }
    setError(error, EEXIST);
    setFault(fault, PathFault::Failed);
    return std::nullopt;
}

// Deletes a file, or a folder together with its contents; if emptying fails partway, whatever
// could not be removed stays and Failed is reported.
bool StagingFolder::remove(const StagedPath& path, PathFault* fault, int* error) const {
    if (path.isRoot()) {
        setFault(fault, PathFault::Refused);
        return false;
    }
    UniqueFd parent = openParent(path, fault, error);
    if (!parent.valid())
        return false;
    const char* leaf = path.leaf().c_str();
    struct stat info {};
    if (::fstatat(parent.get(), leaf, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        setError(error, errno);
        setFault(fault, PathFault::Missing);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        UniqueFd folder(
            ::openat(parent.get(), leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.valid() || !removeTree(folder.get()) ||
            ::unlinkat(parent.get(), leaf, AT_REMOVEDIR) != 0) {
            setError(error, errno);
            setFault(fault, PathFault::Failed);
            return false;
        }
    } else if (::unlinkat(parent.get(), leaf, 0) != 0) {
        setError(error, errno);
        setFault(fault, PathFault::Failed);
        return false;
    }
    setFault(fault, PathFault::None);
    return true;
}

// Makes a folder at `path`, numbering its leaf when the name is taken ("Songs" becomes "Songs
// (1)"), and returns the path created.
std::optional<StagedPath> StagingFolder::createFolder(const StagedPath& path, PathFault* fault,
                                                      int* error) const {
    if (path.isRoot()) {
        setFault(fault, PathFault::Refused);
        return std::nullopt;
    }
    UniqueFd parent = openParent(path, fault, error);
    if (!parent.valid())
        return std::nullopt;
    std::string candidate = path.leaf();
    for (int counter = 1; counter <= kMaxCounter; ++counter) {
        if (::mkdirat(parent.get(), candidate.c_str(), 0755) == 0)
            return path.parent().child(candidate);
        if (errno != EEXIST) {
            setError(error, errno);
            setFault(fault, faultForErrno(errno));
            return std::nullopt;
        }
        candidate = numberedName(path.leaf(), counter);
    }
    setError(error, EEXIST);
    setFault(fault, PathFault::Failed);
    return std::nullopt;
}

} // namespace tonewell::wifisync
