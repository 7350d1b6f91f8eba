#include "platform/audio/file/TargetStream.h"

#include "platform/files/OutputTarget.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace tonewell {
namespace {

/// Large writes keep a long render bound by the disk, not by system calls.
constexpr std::size_t kBufferBytes = std::size_t(4) << 20;
/// Direct I/O wants buffers, sizes and offsets aligned to the device's blocks; a page covers
/// every common block size.
constexpr std::size_t kDirectAlignment = 4096;

/// Writes all of `data` at the file offset, or at `offset` when it is not negative; 0 or errno.
int writeAll(int fd, const uint8_t* data, std::size_t size, off_t offset = -1) {
    while (size > 0) {
        const ssize_t written =
            offset < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        size -= std::size_t(written);
        if (offset >= 0) {
            offset += written;
        }
    }
    return 0;
}

} // namespace

void TargetStream::AlignedFree::operator()(uint8_t* p) const {
    std::free(p);
}

TargetStream::TargetStream(std::unique_ptr<OutputTarget> target)
    : m_target(std::move(target))
    , m_fd(m_target->fd()) {
    // Direct I/O skips the copy into the page cache (the largest cost of a long render after
    // decoding) and leaves the cache to other files. Only on a file of our own that starts at
    // offset 0, where its alignment rules can be met.
    if (m_target->replacesByRename()) {
        const int flags = ::fcntl(m_fd, F_GETFL);
        m_direct = flags >= 0 && ::fcntl(m_fd, F_SETFL, flags | O_DIRECT) == 0;
    }
}

TargetStream::~TargetStream() {
    discard();
}

int TargetStream::begin() {
    for (Buffer& buffer : m_buffers) {
        buffer.reset(static_cast<uint8_t*>(std::aligned_alloc(kDirectAlignment, kBufferBytes)));
        if (!buffer) {
            return fail(ENOMEM);
        }
    }
    m_buffer = m_buffers[0].get();
    return 0;
}

bool TargetStream::seekable() const {
    return m_target->seekable();
}

bool TargetStream::readable() const {
    const int flags = ::fcntl(m_fd, F_GETFL);
    return seekable() && flags >= 0 && (flags & O_ACCMODE) == O_RDWR;
}

int TargetStream::write(const uint8_t* data, std::size_t size) {
    if (m_error != 0) {
        return m_error;
    }
    if (!m_streaming) {
        if (const int code = writeAll(m_fd, data, size, m_target->startOffset() + m_position)) {
            return fail(code);
        }
    } else {
        for (std::size_t left = size; left > 0;) {
            if (m_used == kBufferBytes) {
                if (const int code = handOver()) {
                    return code;
                }
            }
            const std::size_t count = std::min(left, kBufferBytes - m_used);
            std::memcpy(m_buffer + m_used, data, count);
            m_used += count;
            data += count;
            left -= count;
        }
    }
    m_position += int64_t(size);
    m_size = std::max(m_size, m_position);
    return 0;
}

int TargetStream::seek(int64_t position) {
    if (m_error != 0) {
        return m_error;
    }
    if (!seekable()) {
        return ESPIPE;
    }
    if (const int code = settle()) {
        return code;
    }
    m_position = position;
    return 0;
}

int64_t TargetStream::read(int64_t position, uint8_t* data, std::size_t size) {
    if (m_error != 0) {
        return -m_error;
    }
    if (!readable()) {
        return -EBADF;
    }
    if (const int code = settle()) {
        return -code;
    }
    size = std::size_t(std::clamp<int64_t>(m_size - position, 0, int64_t(size)));
    for (;;) {
        const ssize_t got = ::pread(m_fd, data, size, m_target->startOffset() + position);
        if (got >= 0) {
            return got;
        }
        if (errno != EINTR) {
            return -errno;
        }
    }
}

bool TargetStream::commit(std::string* why) {
    int code = m_error != 0 ? m_error : settle();
    // No fsync: the rename guards against an interrupted write; flushing hundreds of megabytes
    // to the disk on every export would cost more than it protects.
    if (code == 0 && !m_target->commit(why)) {
        m_error = EIO;
        return false;
    }
    if (code != 0) {
        if (why) {
            *why = std::generic_category().message(code);
        }
        return false;
    }
    m_fd = -1;
    m_error = EBADF; // nothing more goes into a committed file
    return true;
}

void TargetStream::discard() {
    stopFlusher();
    m_target->discard();
    m_fd = -1;
    if (m_error == 0) {
        m_error = ECANCELED;
    }
}

int TargetStream::fail(int code) {
    if (m_error == 0) {
        m_error = code;
    }
    discard();
    return m_error;
}

/// Hands the filled buffer to the flusher thread and continues in the other one. With direct
/// I/O only whole blocks go out; the rest moves to the front of the other buffer.
int TargetStream::handOver() {
    const std::size_t out = m_direct ? m_used - m_used % kDirectAlignment : m_used;
    if (out == 0) {
        return 0;
    }
    if (const int code = waitForFlusher()) {
        return code;
    }
    {
        std::lock_guard lock(m_mutex);
        m_pending = m_buffer;
        m_pendingBytes = out;
    }
    if (!m_flusher.joinable()) {
        m_flusher = std::thread([this] { flushLoop(); });
    }
    m_wake.notify_all();
    uint8_t* next = m_buffer == m_buffers[0].get() ? m_buffers[1].get() : m_buffers[0].get();
    std::memcpy(next, m_buffer + out, m_used - out);
    m_buffer = next;
    m_used -= out;
    return 0;
}

/// Waits until the flusher has written what it holds; its error when that write failed.
int TargetStream::waitForFlusher() {
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [&] { return m_pending == nullptr; });
    const int code = m_flushError;
    lock.unlock();
    return code != 0 ? fail(code) : 0;
}

/// Ends appending: the buffered bytes reach the file, without direct I/O for the tail (it is
/// not a whole number of blocks, and later writes land at any offset).
int TargetStream::settle() {
    if (!m_streaming) {
        return 0;
    }
    if (const int code = waitForFlusher()) {
        return code;
    }
    stopFlusher();
    m_streaming = false;
    if (m_direct) {
        m_direct = false;
        const int flags = ::fcntl(m_fd, F_GETFL);
        if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags & ~O_DIRECT) < 0) {
            return fail(errno);
        }
    }
    const std::size_t used = m_used;
    m_used = 0;
    if (const int code = writeAll(m_fd, m_buffer, used)) {
        return fail(code);
    }
    return 0;
}

void TargetStream::flushLoop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_pending != nullptr || m_quit; });
        if (m_pending == nullptr) {
            return;
        }
        const uint8_t* data = m_pending;
        const std::size_t bytes = m_pendingBytes;
        lock.unlock();
        const int code = writeAll(m_fd, data, bytes);
        lock.lock();
        if (code != 0 && m_flushError == 0) {
            m_flushError = code;
        }
        m_pending = nullptr;
        m_wake.notify_all();
    }
}

void TargetStream::stopFlusher() {
    if (!m_flusher.joinable()) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_flusher.join();
    m_quit = false;
}

} // namespace tonewell
