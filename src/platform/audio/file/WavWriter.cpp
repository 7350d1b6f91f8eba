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
        : path_(std::move(path))
        , target_(std::move(target))
        , fd_(target_->fd())
        , format_(format)
        , buffers_{alignedBuffer(), alignedBuffer()}
        , buffer_(buffers_[0].get()) {
        // Direct I/O skips the copy into the page cache (the largest cost of a long render
        // after decoding) and leaves the cache to other files. Only on a file of our own that
        // starts at offset 0, where its alignment rules can be met.
        if (target_->replacesByRename()) {
            const int flags = ::fcntl(fd_, F_GETFL);
            direct_ = flags >= 0 && ::fcntl(fd_, F_SETFL, flags | O_DIRECT) == 0;
        }
    }

    ~FileWavWriter() override { discard(); }

    FileWavWriter(const FileWavWriter&) = delete;
    FileWavWriter& operator=(const FileWavWriter&) = delete;

    /// Starts the file with its header, patched by finish() where the target allows; false
    /// without memory.
    bool begin(AudioError* error) {
        if (!buffers_[0] || !buffers_[1]) {
            return failed("Cannot write " + path_ + ": out of memory", error);
        }
        const std::vector<uint8_t> header =
            wav::header(format_, target_->seekable() ? std::optional<uint64_t>(0) : std::nullopt);
        std::memcpy(buffer_, header.data(), header.size());
        used_ = header.size();
        return true;
    }

    AudioFormat format() const override { return format_; }
    int64_t framesWritten() const override { return frames_; }

    bool write(const float* interleaved, int64_t frames, AudioError* error) override {
        if (!usable(error)) {
            return false;
        }
        if (frames <= 0) {
            return true;
        }
        const uint64_t bytes = uint64_t(frames) * uint64_t(format_.channels) * sizeof(float);
        if (dataBytes_ + bytes > wav::kMaxDataBytes) {
            return failed("Cannot write " + path_ + ": too long for a WAV file", error);
        }
        std::size_t samples = std::size_t(frames) * std::size_t(format_.channels);
        constexpr std::size_t kBufferSamples = kBufferBytes / sizeof(float);
        while (samples > 0) {
            if (kBufferBytes - used_ < sizeof(float) && !flush(error)) {
                return false;
            }
            if constexpr (std::endian::native == std::endian::little) {
                if (!direct_ && used_ == 0 && samples >= kBufferSamples) {
                    // Whole buffers' worth go straight to the file.
                    const std::size_t count = samples - samples % kBufferSamples;
                    if (!waitForFlusher(error)) {
                        return false;
                    }
                    if (!writeAll(fd_, reinterpret_cast<const uint8_t*>(interleaved),
                                  count * sizeof(float))) {
                        return failed(errno, error);
                    }
                    interleaved += count;
                    samples -= count;
                    continue;
                }
            }
            const std::size_t count = std::min(samples, (kBufferBytes - used_) / sizeof(float));
            storeSamples(buffer_ + used_, interleaved, count);
            used_ += count * sizeof(float);
            interleaved += count;
            samples -= count;
        }
        frames_ += frames;
        dataBytes_ += bytes;
        return true;
    }

    bool finish(AudioError* error) override {
        if (!usable(error)) {
            return false;
        }
        if (direct_) {
            // The tail is not a whole number of blocks: it and the header go through the cache.
            if (!waitForFlusher(error)) {
                return false;
            }
            const int flags = ::fcntl(fd_, F_GETFL);
            if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT) < 0) {
                return failed(errno, error);
            }
            direct_ = false;
        }
        if (!flush(error) || !waitForFlusher(error)) {
            return false;
        }
        stopFlusher();
        if (target_->seekable()) {
            const std::vector<uint8_t> header = wav::header(format_, uint64_t(frames_));
            if (!writeAllAt(fd_, header.data(), header.size(), target_->startOffset())) {
                return failed(errno, error);
            }
        }
        // No fsync: the rename guards against an interrupted render; flushing hundreds of
        // megabytes to the disk on every export would cost more than it protects.
        fd_ = -1;
        std::string why;
        if (!target_->commit(&why)) {
            return failed("Cannot write " + path_ + ": " + why, error);
        }
        finished_ = true;
        return true;
    }

private:
    bool usable(AudioError* error) {
        if (finished_ || failure_) {
            if (error) {
                *error = finished_ ? AudioError{Code::Write, path_, path_ + " is already finished"}
                                   : failure_;
            }
            return false;
        }
        return true;
    }

    /// Hands the filled buffer to the flusher thread and continues in the other one. Writing
    /// directly, only whole blocks go out; the rest moves to the front of the other buffer.
    bool flush(AudioError* error) {
        const std::size_t out = direct_ ? used_ - used_ % kDirectAlignment : used_;
        if (out == 0) {
            return true;
        }
        if (!waitForFlusher(error)) {
            return false;
        }
        {
            std::lock_guard lock(mutex_);
            pending_ = buffer_;
            pendingBytes_ = out;
        }
        if (!flusher_.joinable()) {
            flusher_ = std::thread([this] { flushLoop(); });
        }
        wake_.notify_all();
        uint8_t* next = buffer_ == buffers_[0].get() ? buffers_[1].get() : buffers_[0].get();
        std::memcpy(next, buffer_ + out, used_ - out);
        buffer_ = next;
        used_ -= out;
        return true;
    }

    /// Waits until the flusher has written what it holds; false when that write failed.
    bool waitForFlusher(AudioError* error) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return pending_ == nullptr; });
        if (flushErrno_ != 0) {
            const int code = flushErrno_;
            lock.unlock();
            return failed(code, error);
        }
        return true;
    }

    void flushLoop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return pending_ != nullptr || quit_; });
            if (pending_ == nullptr) {
                return;
            }
            const uint8_t* data = pending_;
            const std::size_t bytes = pendingBytes_;
            lock.unlock();
            const bool ok = writeAll(fd_, data, bytes);
            const int code = ok ? 0 : errno;
            lock.lock();
            if (!ok && flushErrno_ == 0) {
                flushErrno_ = code;
            }
            pending_ = nullptr;
            wake_.notify_all();
        }
    }

    void stopFlusher() {
        if (!flusher_.joinable()) {
            return;
        }
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        flusher_.join();
    }

    bool failed(int code, AudioError* error) {
        return failed("Cannot write " + path_ + ": " + systemError(code), error);
    }

    /// Records a write failure and drops the partial file at once (a full disk gets its space
    /// back).
    bool failed(std::string description, AudioError* error) {
        failure_ = AudioError{Code::Write, path_, std::move(description)};
        discard();
        if (error) {
            *error = failure_;
        }
        return false;
    }

    void discard() {
        stopFlusher();
        fd_ = -1;
        if (!finished_) {
            target_->discard();
        }
    }

    std::string path_;
    std::unique_ptr<OutputTarget> target_;
    int fd_;
    bool direct_ = false;
    AudioFormat format_;
    Buffer buffers_[2];
    uint8_t* buffer_; // the one being filled
    std::size_t used_ = 0;
    std::mutex mutex_; // guards the hand-over to the flusher thread
    std::condition_variable wake_;
    const uint8_t* pending_ = nullptr;
    std::size_t pendingBytes_ = 0;
    int flushErrno_ = 0;
    bool quit_ = false;
    std::thread flusher_;
    int64_t frames_ = 0;
    uint64_t dataBytes_ = 0;
    bool finished_ = false;
    AudioError failure_;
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
