#include "platform/audio/file/WavWriter.h"

#include "platform/audio/file/WavHeader.h"
#include "platform/files/OutputTarget.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tonewell {
namespace {

using Code = AudioError::Code;

/// Samples gather here before reaching the file: large writes keep a long render I/O-bound on
/// the disk, not on system calls. Two of them: one fills while a thread of the writer's own
/// hands the other to the disk, so a render does not wait for the write.
constexpr std::size_t kBufferBytes = std::size_t(4) << 20;
/// Direct I/O wants buffers, sizes and offsets aligned to the device's blocks; a page covers
/// every common block size.
constexpr std::size_t kDirectAlignment = 4096;

struct AlignedFree {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t[], AlignedFree>;

Buffer alignedBuffer() {
    return Buffer(static_cast<uint8_t*>(std::aligned_alloc(kDirectAlignment, kBufferBytes)));
}
std::string systemError(int code) {
    return std::generic_category().message(code);
}

/// Writes all of `data` at the file offset; false with errno set on failure.
bool writeAll(int fd, const uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

bool writeAllAt(int fd, const uint8_t* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, offset);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= std::size_t(written);
        offset += written;
    }
    return true;
}

/// Stores `count` samples at `out` as little-endian floats.
void storeSamples(uint8_t* out, const float* samples, std::size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, samples, count * sizeof(float));
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            const auto bits = std::bit_cast<uint32_t>(samples[i]);
            out[4 * i] = uint8_t(bits);
            out[4 * i + 1] = uint8_t(bits >> 8);
            out[4 * i + 2] = uint8_t(bits >> 16);
            out[4 * i + 3] = uint8_t(bits >> 24);
        }
    }
}

class FileWavWriter final : public WavWriter {
public:
    FileWavWriter(std::string path, std::unique_ptr<OutputTarget> target, AudioFormat format)
        : m_path(std::move(path))
        , m_target(std::move(target))
        , m_fd(m_target->fd())
        , m_format(format)
        , m_buffers{alignedBuffer(), alignedBuffer()}
        , m_buffer(m_buffers[0].get()) {
        // Direct I/O skips the copy into the page cache (the largest cost of a long render
        // after decoding) and leaves the cache to other files. Only on a file of our own that
        // starts at offset 0, where its alignment rules can be met.
        if (m_target->replacesByRename()) {
            const int flags = ::fcntl(m_fd, F_GETFL);
            m_direct = flags >= 0 && ::fcntl(m_fd, F_SETFL, flags | O_DIRECT) == 0;
        }
    }

    ~FileWavWriter() override { discard(); }

    FileWavWriter(const FileWavWriter&) = delete;
    FileWavWriter& operator=(const FileWavWriter&) = delete;

    /// Starts the file with its header, patched by finish() where the target allows; false
    /// without memory.
    bool begin(AudioError* error) {
        if (!m_buffers[0] || !m_buffers[1]) {
            return failed("Cannot write " + m_path + ": out of memory", error);
        }
        const std::vector<uint8_t> header =
            wav::header(m_format, m_target->seekable() ? std::optional<uint64_t>(0) : std::nullopt);
        std::memcpy(m_buffer, header.data(), header.size());
        m_used = header.size();
        return true;
    }

    AudioFormat format() const override { return m_format; }
    int64_t framesWritten() const override { return m_frames; }

    bool write(const float* interleaved, int64_t frames, AudioError* error) override {
        if (!usable(error)) {
            return false;
        }
        if (frames <= 0) {
            return true;
        }
        const uint64_t bytes = uint64_t(frames) * uint64_t(m_format.channels) * sizeof(float);
        if (m_dataBytes + bytes > wav::kMaxDataBytes) {
            return failed("Cannot write " + m_path + ": too long for a WAV file", error);
        }
        std::size_t samples = std::size_t(frames) * std::size_t(m_format.channels);
        constexpr std::size_t kBufferSamples = kBufferBytes / sizeof(float);
        while (samples > 0) {
            if (kBufferBytes - m_used < sizeof(float) && !flush(error)) {
                return false;
            }
            if constexpr (std::endian::native == std::endian::little) {
                if (!m_direct && m_used == 0 && samples >= kBufferSamples) {
                    // Whole buffers' worth go straight to the file.
                    const std::size_t count = samples - samples % kBufferSamples;
                    if (!waitForFlusher(error)) {
                        return false;
                    }
                    if (!writeAll(m_fd, reinterpret_cast<const uint8_t*>(interleaved),
                                  count * sizeof(float))) {
                        return failed(errno, error);
                    }
                    interleaved += count;
                    samples -= count;
                    continue;
                }
            }
            const std::size_t count = std::min(samples, (kBufferBytes - m_used) / sizeof(float));
            storeSamples(m_buffer + m_used, interleaved, count);
            m_used += count * sizeof(float);
            interleaved += count;
            samples -= count;
        }
        m_frames += frames;
        m_dataBytes += bytes;
        return true;
    }

    bool finish(AudioError* error) override {
        if (!usable(error)) {
            return false;
        }
        if (m_direct) {
            // The tail is not a whole number of blocks: it and the header go through the cache.
            if (!waitForFlusher(error)) {
                return false;
            }
            const int flags = ::fcntl(m_fd, F_GETFL);
            if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags & ~O_DIRECT) < 0) {
                return failed(errno, error);
            }
            m_direct = false;
        }
        if (!flush(error) || !waitForFlusher(error)) {
            return false;
        }
        stopFlusher();
        if (m_target->seekable()) {
            const std::vector<uint8_t> header = wav::header(m_format, uint64_t(m_frames));
            if (!writeAllAt(m_fd, header.data(), header.size(), m_target->startOffset())) {
                return failed(errno, error);
            }
        }
        // No fsync: the rename guards against an interrupted render; flushing hundreds of
        // megabytes to the disk on every export would cost more than it protects.
        m_fd = -1;
        std::string why;
        if (!m_target->commit(&why)) {
            return failed("Cannot write " + m_path + ": " + why, error);
        }
        m_finished = true;
        return true;
    }

private:
    bool usable(AudioError* error) {
        if (m_finished || m_failure) {
            if (error) {
                *error = m_finished
                             ? AudioError{Code::Write, m_path, m_path + " is already finished"}
                             : m_failure;
            }
            return false;
        }
        return true;
    }

    /// Hands the filled buffer to the flusher thread and continues in the other one. Writing
    /// directly, only whole blocks go out; the rest moves to the front of the other buffer.
    bool flush(AudioError* error) {
        const std::size_t out = m_direct ? m_used - m_used % kDirectAlignment : m_used;
        if (out == 0) {
            return true;
        }
        if (!waitForFlusher(error)) {
            return false;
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
        return true;
    }

    /// Waits until the flusher has written what it holds; false when that write failed.
    bool waitForFlusher(AudioError* error) {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [&] { return m_pending == nullptr; });
        if (m_flushErrno != 0) {
            const int code = m_flushErrno;
            lock.unlock();
            return failed(code, error);
        }
        return true;
    }

    void flushLoop() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_pending != nullptr || m_quit; });
            if (m_pending == nullptr) {
                return;
            }
            const uint8_t* data = m_pending;
            const std::size_t bytes = m_pendingBytes;
            lock.unlock();
            const bool ok = writeAll(m_fd, data, bytes);
            const int code = ok ? 0 : errno;
            lock.lock();
            if (!ok && m_flushErrno == 0) {
                m_flushErrno = code;
            }
            m_pending = nullptr;
            m_wake.notify_all();
        }
    }

    void stopFlusher() {
        if (!m_flusher.joinable()) {
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_flusher.join();
    }

    bool failed(int code, AudioError* error) {
        return failed("Cannot write " + m_path + ": " + systemError(code), error);
    }

    /// Records a write failure and drops the partial file at once (a full disk gets its space
    /// back).
    bool failed(std::string description, AudioError* error) {
        m_failure = AudioError{Code::Write, m_path, std::move(description)};
        discard();
        if (error) {
            *error = m_failure;
        }
        return false;
    }

    void discard() {
        stopFlusher();
        m_fd = -1;
        if (!m_finished) {
            m_target->discard();
        }
    }

    std::string m_path;
    std::unique_ptr<OutputTarget> m_target;
    int m_fd;
    bool m_direct = false;
    AudioFormat m_format;
    Buffer m_buffers[2];
    uint8_t* m_buffer; // the one being filled
    std::size_t m_used = 0;
    std::mutex m_mutex; // guards the hand-over to the flusher thread
    std::condition_variable m_wake;
    const uint8_t* m_pending = nullptr;
    std::size_t m_pendingBytes = 0;
    int m_flushErrno = 0;
    bool m_quit = false;
    std::thread m_flusher;
    int64_t m_frames = 0;
    uint64_t m_dataBytes = 0;
    bool m_finished = false;
    AudioError m_failure;
};

} // namespace

std::unique_ptr<WavWriter> WavWriter::create(const std::string& path, AudioFormat format,
                                             AudioError* error) {
    auto reject = [&](std::string description) -> std::unique_ptr<WavWriter> {
        if (error) {
            *error = AudioError{Code::Write, path, std::move(description)};
        }
        return nullptr;
    };
    if (!wav::isWritable(format)) {
        return reject("Cannot write " + path + ": unsupported format (" +
                      std::to_string(format.sampleRate) + " Hz, " +
                      std::to_string(format.channels) + " channels)");
    }
    std::string why;
    auto target = OutputTarget::open(path, &why);
    if (!target) {
        return reject(why);
    }
    auto writer = std::make_unique<FileWavWriter>(path, std::move(target), format);
    if (!writer->begin(error)) {
        return nullptr;
    }
    return writer;
}

} // namespace tonewell
