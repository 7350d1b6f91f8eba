#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <span>
#include <vector>

namespace tonewell {

/// Lock-free single-producer single-consumer ring of floats. Allocates only in the constructor.
/// One thread writes, one thread reads; either may ask how much is available.
/// The capacity is exactly what was asked for, so a ring of whole frames splits its free space
/// at a frame boundary: a producer that writes whole frames into one region never stalls at the
/// wrap.
class SpscRing {
public:
    explicit SpscRing(std::size_t capacity)
        : m_buffer(std::max<std::size_t>(capacity, 1), 0.0f) {}

    std::size_t capacity() const { return m_buffer.size(); }
    std::size_t readAvailable() const {
        return m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire);
    }
    std::size_t writeAvailable() const { return capacity() - readAvailable(); }

    /// Producer: the free space as up to two contiguous regions, to be filled and then committed.
    std::pair<std::span<float>, std::span<float>> writeRegions() {
        const std::size_t w = m_write.load(std::memory_order_relaxed);
        const std::size_t free = capacity() - (w - m_read.load(std::memory_order_acquire));
        const std::size_t start = w % capacity();
        const std::size_t first = std::min(free, capacity() - start);
        return {std::span<float>(m_buffer.data() + start, first),
                std::span<float>(m_buffer.data(), free - first)};
    }
    void commitWrite(std::size_t count) { m_write.fetch_add(count, std::memory_order_release); }

    std::size_t write(const float* data, std::size_t count) {
        auto [a, b] = writeRegions();
        const std::size_t n = std::min(count, a.size() + b.size());
        const std::size_t na = std::min(n, a.size());
        std::copy_n(data, na, a.data());
        std::copy_n(data + na, n - na, b.data());
        commitWrite(n);
        return n;
    }

    /// Consumer: copies up to `count` floats out; returns how many.
    std::size_t read(float* out, std::size_t count) {
        const std::size_t r = m_read.load(std::memory_order_relaxed);
        const std::size_t n = std::min(count, m_write.load(std::memory_order_acquire) - r);
        const std::size_t start = r % capacity();
        const std::size_t first = std::min(n, capacity() - start);
        std::copy_n(m_buffer.data() + start, first, out);
        std::copy_n(m_buffer.data(), n - first, out + first);
        m_read.store(r + n, std::memory_order_release);
        return n;
    }

private:
    std::vector<float> m_buffer;
    alignas(64) std::atomic<std::size_t> m_write{0};
    alignas(64) std::atomic<std::size_t> m_read{0};
};

} // namespace tonewell
