#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tonewell::wifisync {

/// An owned file descriptor, closed when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();

private:
    int m_fd = -1;
};

/// A path inside the staging folder, as its components ("" is the folder itself).
struct StagedPath {
    std::vector<std::string> components;

    bool isRoot() const { return components.empty(); }
    /// "/" for the root, else "/a/b".
    std::string text() const;
    /// "a/b" for openat2, "." for the root.
    std::string relative() const;
    const std::string& leaf() const { return components.back(); }
    StagedPath parent() const;
    StagedPath child(std::string name) const;
};

/// One entry of a folder listing.
struct StagedEntry {
    std::string name;
    bool directory = false;
    std::uint64_t size = 0;
};

/// What went wrong with a path; errors carry the errno where one exists.
enum class PathFault {
    None,
    Refused,      ///< not a path inside the folder: NUL, too long, climbing, a symlink on the way
    Missing,      ///< no such entry (or a parent is not a folder)
    NotDirectory, ///< a folder was wanted
    IsDirectory,  ///< a file was wanted
    Failed,       ///< the file system said no
};

/// The staging folder, held open by a descriptor: every path is walked from it by openat2 with
/// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS and every change is made by an *at call on the parent
/// it opened, so no symlink is followed and a folder renamed meanwhile cannot lead outside.
/// Thread-safe: it keeps no state beyond the descriptor.
class StagingFolder {
public:
    /// Opens `path` (a folder); an invalid folder (valid() false) when it cannot, `error` set.
    explicit StagingFolder(const std::string& path, std::string* error = nullptr);

    bool valid() const { return m_root.valid(); }
    int rootFd() const { return m_root.get(); }

    /// A request's path value, already decoded: a leading "/" (or none) is the folder itself,
    /// "." and empty steps are dropped, ".." steps back. Refused (nullopt) for a NUL, a step over
    /// 255 bytes, a value over 4096 bytes or a ".." that climbs out.
    static std::optional<StagedPath> parse(std::string_view value);
    /// Whether `name` can be one entry's name: not empty, ".", "..", no "/" or NUL, ≤ 255 bytes.
    static bool isPlainName(std::string_view name);
    /// `name` with " (counter)" before its extension, or at its end when it has none.
    static std::string numberedName(const std::string& name, int counter);

    /// Opens the entry at `path` beneath the folder with `flags` (O_CLOEXEC is added).
    UniqueFd open(const StagedPath& path, int flags, PathFault* fault, int* error = nullptr) const;
    /// The folder `path`'s entries, unsorted; our own temporary files are left out.
    std::optional<std::vector<StagedEntry>> list(const StagedPath& path, PathFault* fault) const;

    /// A new hidden file in the folder for an upload in progress; its name goes to `name`.
    UniqueFd createTemporary(std::string* name, int* error) const;
    /// Removes a temporary file made by createTemporary.
    void removeTemporary(const std::string& name) const;
    /// Removes the temporary files a server that ended without cleaning up left behind.
    void removeStaleTemporaries() const;
    static bool isTemporaryName(std::string_view name);

    /// Gives the temporary `temporary` the name `name` in the folder `folder` without replacing
    /// anything: a taken name takes the next free " (n)". The final path, or nullopt (`fault`).
    std::optional<StagedPath> placeTemporary(const std::string& temporary, const StagedPath& folder,
                                             const std::string& name, PathFault* fault,
                                             int* error) const;
    /// Renames `from` to `to`, or to its next free numbered name when `to` is taken.
    std::optional<StagedPath> move(const StagedPath& from, const StagedPath& to, PathFault* fault,
                                   int* error) const;
    /// Removes a file, or a folder with everything in it (symlinks inside are removed, never
    /// followed).
    bool remove(const StagedPath& path, PathFault* fault, int* error) const;
    /// Creates the folder `path`, or its next free numbered name when taken.
    std::optional<StagedPath> createFolder(const StagedPath& path, PathFault* fault,
                                           int* error) const;

private:
    /// The parent folder of `path`, opened for *at calls.
    UniqueFd openParent(const StagedPath& path, PathFault* fault, int* error) const;

    UniqueFd m_root;
};

/// The fault an errno from a walk stands for.
PathFault faultForErrno(int error);

} // namespace tonewell::wifisync
