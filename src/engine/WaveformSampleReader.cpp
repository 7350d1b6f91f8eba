#include "engine/WaveformSampleReader.h"

#include "platform/audio/file/AudioFile.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tonewell {
namespace {

constexpr int64_t kChunkFrames = 8192;

bool isCancelled(const std::atomic<bool>* cancelled) {
    return cancelled && cancelled->load(std::memory_order_relaxed);
}

/// 16-bit integer PCM as a decoder that outputs it would give: rounded to nearest (even on a
/// tie), clipped to the 16-bit range.
void toInt16(const float* in, int16_t* out, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // The conversion rounds as lrint does and the pack saturates; the clamp keeps a wild float
    // sample from wrapping to the other sign. The compiler does not vectorise the plain loop.
    const __m128 scale = _mm_set1_ps(32768.0f);
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    for (; i + 8 <= count; i += 8) {
        const __m128 a = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(in + i), scale), low), high);
        const __m128 b =
            _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(in + i + 4), scale), low), high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
    }
#endif
    for (; i < count; ++i) {
        out[i] =
            static_cast<int16_t>(std::lrint(std::clamp(in[i] * 32768.0f, -32768.0f, 32767.0f)));
    }
}

} // namespace

WaveformSampleReader::Result WaveformSampleReader::read(int64_t first, int64_t end,
                                                        const Chunk& chunk,
                                                        const std::atomic<bool>* cancelled,
                                                        const Progress& progress) {
    first = std::clamp<int64_t>(first, 0, m_file.length());
    end = std::clamp<int64_t>(end, first, m_file.length());
    if (isCancelled(cancelled)) {
        return {Status::Cancelled, {}};
    }
    if (!m_file.seek(first)) {
        return {Status::Failed,
                {AudioError::Code::Decode, m_file.path(), "Cannot seek in " + m_file.path()}};
    }
    const int channels = m_file.processingFormat().channels;
    const auto chunkSamples = std::size_t(kChunkFrames) * std::size_t(channels);
    m_decoded.resize(chunkSamples);
    m_samples.resize(chunkSamples);

    const int64_t total = end - first;
    int64_t done = 0;
    while (done < total) {
        if (isCancelled(cancelled)) {
            return {Status::Cancelled, {}};
        }
        AudioError error;
        const int64_t want = std::min(kChunkFrames, total - done);
        const int64_t got = m_file.read(m_decoded.data(), want, &error);
        const auto count = std::size_t(got) * std::size_t(channels);
        toInt16(m_decoded.data(), m_samples.data(), count);
        if (count > 0) {
            chunk(m_samples.data(), count);
        }
        done += got;
        if (progress) {
            progress(done, total);
        }
        if (got < want) {
            if (error) {
                return {Status::Failed, std::move(error)};
            }
            break; // the stream ended before its stated length
        }
    }
    return {Status::Finished, {}};
}

} // namespace tonewell
