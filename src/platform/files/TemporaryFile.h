#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tonewell {

/// A hidden file that becomes another file by a rename: ".tonewell-PID-RANDOM.part" in the
/// folder of the file it will become. The name is short and does not depend on the final name,
/// so a final name of the longest length still has room; the writer's pid and a lock held on
/// the open file make it recognisable as ours and tell a live writer's file from a stale one.
/// Removed by the destructor unless released, and by SIGINT, SIGTERM or SIGHUP while it exists
/// (the handlers chain to the ones installed before; a signal that was ignored stays ignored).
/// Not thread-safe; the signal handling is.
class TemporaryFile {
public:
    /// Creates the file (mode 0666 less the umask) in `folder` (bytes, the file system's
    /// encoding), first removing stale files of ours there. Null with `errno` set on failure.
    static std::unique_ptr<TemporaryFile> create(const std::string& folder);
    ~TemporaryFile();

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }
    /// Closes the descriptor; false with `errno` set when the close reports an error.
    bool close();
    /// The file has been renamed away: nothing is left to remove.
    void release();

    /// Whether `name` is a temporary file name of ours; `pid` is its writer's.
    static bool isTemporaryName(std::string_view name, long* pid = nullptr);
    /// Removes the files of ours in `folder` whose writer is gone: its process no longer runs
    /// (or is this one) and nothing holds its lock. Returns how many were removed.
    static int removeStale(const std::string& folder);

private:
    TemporaryFile(std::string path, int fd);

    std::string m_path;
    int m_fd;
    int m_slot; ///< in the table the signal handler removes from; -1 when not in it
};

} // namespace tonewell
