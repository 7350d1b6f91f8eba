#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

namespace tonewell {

class TemporaryFile;

/// Where a file the user named is written, so that writing never destroys what the name
/// stands for:
/// - a regular file or a new name: a temporary file beside it (TemporaryFile), renamed over the
///   name by commit(), so an interrupted write never leaves a file there that looks complete;
/// - a symbolic link: the same rule for what it points to; the link stays;
/// - anything else (a device, a FIFO, /dev/stdout) is written through directly, and "-" is
///   standard output.
/// Paths are bytes in the file system's encoding. Not thread-safe.
class OutputTarget {
public:
    /// Opens the target of `path` for writing; null with a readable `error` on failure. A FIFO
    /// blocks here until a reader opens it.
    static std::unique_ptr<OutputTarget> open(const std::string& path, std::string* error);
    /// An uncommitted temporary file is removed.
    ~OutputTarget();

    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    int fd() const { return m_fd; }
    /// Whether bytes already written may be written again (pwrite), e.g. to complete a header.
    bool seekable() const { return m_seekable; }
    /// File offset of the first byte this target writes (standard output may be past 0).
    off_t startOffset() const { return m_startOffset; }
    /// Whether the data goes to a temporary file first (a file of our own, at offset 0).
    bool replacesByRename() const { return m_temp != nullptr; }

    /// Closes the descriptor and, for a temporary file, renames it over the target. False with
    /// `error` set (errno text) on failure; the temporary file is then removed.
    bool commit(std::string* error);
    /// Drops a temporary file at once (a full disk gets its space back); a target written
    /// directly keeps what it received.
    void discard();

private:
    OutputTarget() = default;

    int m_fd = -1;
    bool m_seekable = false;
    off_t m_startOffset = 0;
    std::unique_ptr<TemporaryFile> m_temp;
    std::string m_renameTo; ///< the regular file or new name the temporary file becomes
    mode_t m_keepMode = 0;  ///< permissions of the file replaced, 0 for a new name
};

} // namespace tonewell
