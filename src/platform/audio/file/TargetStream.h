#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tonewell {

class OutputTarget;

/// The bytes of a file being written into an OutputTarget, at the positions a muxer chooses.
/// Appends gather in two large buffers: one fills while a thread of the stream's own hands the
/// other to the disk (with direct I/O on a file of our own), so the caller never waits for a
/// write. The first seek completes those writes; from then on each write goes straight to its
/// offset (a muxer seeks only to complete its headers). Positions count from the first byte this
/// stream writes. Calls come from one thread; errors are positive errno values.
class TargetStream {
public:
    explicit TargetStream(std::unique_ptr<OutputTarget> target);
    /// An uncommitted temporary file is removed.
    ~TargetStream();

    TargetStream(const TargetStream&) = delete;
    TargetStream& operator=(const TargetStream&) = delete;

    /// Allocates the buffers; ENOMEM when they cannot be had.
    int begin();

    /// Whether seek() and read() work: the target can be rewound.
    bool seekable() const;
    /// Whether read() works: the target is seekable and its descriptor open for reading (a
    /// temporary file of ours is).
    bool readable() const;

    int write(const uint8_t* data, std::size_t size);
    /// Moves the write position; ESPIPE on a target that cannot be rewound.
    int seek(int64_t position);
    int64_t position() const { return m_position; }
    /// Bytes written so far, up to the furthest position.
    int64_t size() const { return m_size; }
    /// Reads what was written at `position`: the bytes read (0 at the end) or -errno.
    int64_t read(int64_t position, uint8_t* data, std::size_t size);

    /// Completes every write and moves the file into place; false with `why` (errno text).
    bool commit(std::string* why);
    /// Stops writing and drops a temporary file at once (a full disk gets its space back).
    void discard();
    /// The first error a write met, 0 while there is none.
    int error() const { return m_error; }

private:
    struct AlignedFree {
        void operator()(uint8_t* p) const;
    };
    using Buffer = std::unique_ptr<uint8_t[], AlignedFree>;

    int fail(int code);
    int handOver();
    int waitForFlusher();
    int settle();
    void flushLoop();
    void stopFlusher();

    std::unique_ptr<OutputTarget> m_target;
    int m_fd;
    bool m_direct = false;
    bool m_streaming = true; ///< appending through the buffers; false after the first seek
    int64_t m_position = 0;
    int64_t m_size = 0;
    int m_error = 0;
    Buffer m_buffers[2];
    uint8_t* m_buffer = nullptr; ///< the one being filled
    std::size_t m_used = 0;

    std::mutex m_mutex; ///< guards the hand-over to the flusher thread
    std::condition_variable m_wake;
    const uint8_t* m_pending = nullptr;
    std::size_t m_pendingBytes = 0;
    int m_flushError = 0;
    bool m_quit = false;
    std::thread m_flusher;
};

} // namespace tonewell
