#include "platform/audio/PlayerNode.h"

#include "platform/audio/SpscRing.h"
#include "platform/audio/Wakeup.h"
#include "platform/audio/file/AudioFile.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <pthread.h>

namespace tonewell {

namespace {
constexpr int64_t kDecodeChunkFrames = 8192;
constexpr double kRingSeconds = 1.0;
constexpr int64_t kMinRingFrames = 16384;
constexpr int kMaxTailChannels = 8;
// Per-sample decay of the last output value after a cut (about 2 ms to -40 dB at 44.1 kHz):
// turns a step into a short smooth fall.
constexpr float kTailDecay = 0.95f;
// Frames over which playback fades in after it starts from silence.
constexpr float kGateStep = 1.0f / 256.0f;
} // namespace

struct PlayerNode::Segment {
    Segment(std::shared_ptr<AudioFile> f, int64_t s, int64_t c, int ch, std::size_t ringFloats,
            Completion done)
        : file(std::move(f))
        , start(s)
        , count(c)
        , channels(ch)
        , ring(ringFloats)
        , completion(std::move(done)) {}

    std::shared_ptr<AudioFile> file;
    const int64_t start;
    const int64_t count;
    const int channels;
    SpscRing ring;
    Completion completion;

    int64_t decoded = 0;                 // decoder thread
    bool seeked = false;                 // decoder thread
    bool filling = false;                // decoder thread: refilling the ring
    std::atomic<bool> decodeDone{false}; // the decoder has written its last frame
    std::atomic<bool> renderDone{false}; // render() has taken the last frame
    std::atomic<bool> claimed{false};    // set under the node's completion mutex
    Wakeup wakeDecoder;
    std::mutex dataMutex; // offline waits for decoded data
    std::condition_variable dataReady;
    std::atomic<std::size_t> wantedSamples{0}; // what an offline wait waits for; 0: none
};

PlayerNode::PlayerNode()
    : m_decoder([this] { decoderLoop(); }) {
}

PlayerNode::~PlayerNode() {
    dropSegment();
    {
        std::lock_guard lock(m_decoderMutex);
        m_quit = true;
    }
    m_decoderWake.notify_all();
    m_decoder.join();
}

void PlayerNode::scheduleFile(std::shared_ptr<AudioFile> file, Completion completion) {
    const int64_t length = file ? file->length() : 0;
    scheduleSegment(std::move(file), 0, length, std::move(completion));
}

void PlayerNode::scheduleSegment(std::shared_ptr<AudioFile> file, int64_t startFrame,
                                 int64_t frameCount, Completion completion) {
    dropSegment();
    if (!file)
        return;
    const AudioFormat format = file->processingFormat();
    // Whole frames: the decoder writes only whole frames into the ring's first free region.
    const auto ringFrames =
        std::max<int64_t>(kMinRingFrames, static_cast<int64_t>(format.sampleRate * kRingSeconds));
    auto segment = std::make_shared<Segment>(std::move(file), std::max<int64_t>(0, startFrame),
                                             std::max<int64_t>(0, frameCount), format.channels,
                                             static_cast<std::size_t>(ringFrames * format.channels),
                                             std::move(completion));
    m_segment = segment;
    m_live.store(segment.get(), std::memory_order_seq_cst);
    {
        std::lock_guard lock(m_decoderMutex);
        m_work = segment;
    }
    m_decoderWake.notify_all();
}

std::optional<std::pair<int64_t, int64_t>> PlayerNode::scheduledSegment() const {
    if (!m_segment)
        return std::nullopt;
    return std::pair{m_segment->start, m_segment->count};
}

void PlayerNode::dropSegment() {
    std::shared_ptr<Segment> segment = std::move(m_segment);
    if (!segment)
        return;
    // Wait until the audio thread is outside render() or in a newer pass, so nothing still
    // reads the old segment when it is freed. This is safe because the four accesses are
    // sequentially consistent: here a store of m_live then a load of the epoch, in render() an
    // increment of the epoch then a load of m_live. In their single total order either our store
    // comes before render()'s load, and render() sees null, or render()'s increment comes before
    // our load, and we see the pass running and wait for it. With release and acquire alone both
    // loads may return the old values (a store may pass a later load), and the segment is freed
    // under a render() that still reads it.
    m_live.store(nullptr, std::memory_order_seq_cst);
    const uint64_t epoch = m_renderEpoch.load(std::memory_order_seq_cst);
    if (epoch & 1) {
        while (m_renderEpoch.load(std::memory_order_seq_cst) == epoch)
            std::this_thread::yield();
    }
    {
        std::lock_guard lock(m_decoderMutex);
        if (m_work == segment)
            m_work.reset();
    }
    segment->wakeDecoder.notify();
    std::lock_guard lock(m_completionMutex);
    if (!segment->claimed.exchange(true)) {
        if (segment->completion)
            segment->completion();
    }
}

void PlayerNode::play() {
    State expected = State::Stopped;
    if (m_state.compare_exchange_strong(expected, State::Playing))
        m_resetClock.store(true, std::memory_order_release);
    else
        m_state.store(State::Playing, std::memory_order_release);
}

void PlayerNode::pause() {
    if (m_state.load() == State::Playing)
        m_state.store(State::Paused, std::memory_order_release);
}

void PlayerNode::stop() {
    dropSegment();
    m_state.store(State::Stopped, std::memory_order_release);
    m_renderedFrames.store(0, std::memory_order_release);
}

bool PlayerNode::isPlaying() const {
    return m_state.load() == State::Playing;
}

std::optional<int64_t> PlayerNode::sampleTime() const {
    if (m_state.load() == State::Stopped)
        return std::nullopt;
    if (m_resetClock.load(std::memory_order_acquire))
        return 0;
    return m_renderedFrames.load(std::memory_order_acquire);
}

void PlayerNode::setVolume(float volume) {
    m_volume.store(std::clamp(volume, 0.0f, 3.0f), std::memory_order_relaxed);
    // Nothing is sounding while stopped, so the new volume needs no ramp.
    if (m_state.load() == State::Stopped)
        m_snapVolume.store(true, std::memory_order_release);
}

float PlayerNode::volume() const {
    return m_volume.load(std::memory_order_relaxed);
}

void PlayerNode::prepare(AudioFormat format) {
    m_format = format;
    m_channels.store(format.channels, std::memory_order_release);
    std::fill(std::begin(m_tail), std::end(m_tail), 0.0f);
}

AudioFormat PlayerNode::outputFormat() const {
    return m_format;
}

void PlayerNode::render(float* out, int frames) {
    m_renderEpoch.fetch_add(1, std::memory_order_seq_cst); // see dropSegment()
    const int channels = m_channels.load(std::memory_order_acquire);
    const State state = m_state.load(std::memory_order_acquire);
    Segment* segment = m_live.load(std::memory_order_seq_cst);
    if (m_resetClock.exchange(false, std::memory_order_acq_rel))
        m_renderedFrames.store(0, std::memory_order_release);

    if (segment != m_lastSegment) {
        // A file played from its first frame starts as the file does; anything else fades in.
        m_lastSegment = segment;
        m_gate = segment && segment->start == 0 ? 1.0f : 0.0f;
    }
    int written = 0;
    if (state == State::Playing && segment && channels == segment->channels) {
        written = static_cast<int>(
            segment->ring.read(out, static_cast<std::size_t>(frames) * channels) / channels);
        if (written < frames && segment->decodeDone.load(std::memory_order_acquire) &&
            segment->ring.readAvailable() == 0 && !segment->renderDone.load()) {
            segment->renderDone.store(true, std::memory_order_release);
        }
        // Wake the decoder only when it has half a ring to fill, so it reads in large chunks.
        if (segment->renderDone.load(std::memory_order_relaxed) ||
            (written > 0 && segment->ring.readAvailable() <= segment->ring.capacity() / 2))
            segment->wakeDecoder.notify();
    }
    if (state == State::Playing) {
        // A node playing past its schedule keeps counting, like a clock; an underrun does not.
        const bool clockRuns = !segment || segment->renderDone.load(std::memory_order_relaxed);
        m_renderedFrames.fetch_add(clockRuns ? frames : written, std::memory_order_acq_rel);
    }
    finishRender(out, frames, written, channels);
    m_renderEpoch.fetch_add(1, std::memory_order_seq_cst);
}

void PlayerNode::finishRender(float* out, int frames, int written, int channels) {
    if (channels <= 0) {
        std::memset(out, 0, sizeof(float) * static_cast<std::size_t>(frames));
        return;
    }
    const float target = m_volume.load(std::memory_order_relaxed);
    if (m_snapVolume.exchange(false, std::memory_order_acq_rel))
        m_appliedVolume = target;
    const float start = m_appliedVolume;
    const float step = written > 0 ? (target - start) / static_cast<float>(written) : 0.0f;
    const bool unity = start == 1.0f && target == 1.0f && m_gate >= 1.0f;
    const int tailChannels = std::min(channels, kMaxTailChannels);
    for (int f = 0; f < written && !unity; ++f) {
        if (m_gate < 1.0f)
            m_gate = std::min(1.0f, m_gate + kGateStep);
        const float gain = (start + step * static_cast<float>(f + 1)) * m_gate;
        float* frame = out + static_cast<std::ptrdiff_t>(f) * channels;
        for (int c = 0; c < channels; ++c)
            frame[c] *= gain;
    }
    if (written > 0) {
        m_appliedVolume = target;
        const float* last = out + static_cast<std::ptrdiff_t>(written - 1) * channels;
        std::copy_n(last, tailChannels, m_tail);
    }
    if (written == frames)
        return;
    m_gate = 0.0f;
    for (int f = written; f < frames; ++f) {
        float* frame = out + static_cast<std::ptrdiff_t>(f) * channels;
        for (int c = 0; c < channels; ++c) {
            if (c < tailChannels) {
                m_tail[c] *= kTailDecay;
                if (std::abs(m_tail[c]) < 1e-6f)
                    m_tail[c] = 0.0f;
                frame[c] = m_tail[c];
            } else {
                frame[c] = 0.0f;
            }
        }
    }
}

void PlayerNode::waitForFrames(int frames) {
    std::shared_ptr<Segment> segment = m_segment;
    if (!segment)
        return;
    const std::size_t needed = static_cast<std::size_t>(frames) * segment->channels;
    if (segment->ring.readAvailable() >= needed ||
        segment->decodeDone.load(std::memory_order_acquire))
        return;
    // Having to wait, wait for half a ring: the decoder and the renderer then hand over seldom,
    // each working in long stretches.
    const std::size_t wanted = std::max(needed, segment->ring.capacity() / 2);
    std::unique_lock lock(segment->dataMutex);
    segment->wantedSamples.store(wanted);
    segment->wakeDecoder.notify();
    segment->dataReady.wait(lock, [&] {
        return segment->ring.readAvailable() >= wanted ||
               segment->decodeDone.load(std::memory_order_acquire);
    });
    segment->wantedSamples.store(0);
}

bool PlayerNode::isScheduleDone() const {
    const Segment* segment = m_segment.get();
    return !segment || segment->renderDone.load(std::memory_order_acquire);
}

void PlayerNode::decoderLoop() {
    pthread_setname_np(pthread_self(), "tw-decoder");
    std::shared_ptr<Segment> segment;
    for (;;) {
        {
            std::unique_lock lock(m_decoderMutex);
            m_decoderWake.wait(lock, [&] {
                return m_quit || (m_work && (m_work != segment || !segment->claimed));
            });
            if (m_quit)
                return;
            segment = m_work;
        }
        Segment& s = *segment;
        bool progressed = false;
        if (!s.decodeDone.load(std::memory_order_relaxed)) {
            if (!s.seeked) {
                s.seeked = true;
                if (!s.file->seek(s.start))
                    s.decodeDone.store(true, std::memory_order_release);
            }
            auto [region, wrap] = s.ring.writeRegions();
            // Refill from half empty to full: few, large reads.
            const std::size_t free = region.size() + wrap.size();
            if (free >= s.ring.capacity() / 2)
                s.filling = true;
            else if (free < static_cast<std::size_t>(s.channels))
                s.filling = false;
            const int64_t room = static_cast<int64_t>(region.size()) / s.channels;
            const int64_t want = std::min({room, kDecodeChunkFrames, s.count - s.decoded});
            if (s.filling && want > 0 && !s.decodeDone.load(std::memory_order_relaxed)) {
                const int64_t got = s.file->read(region.data(), want);
                s.ring.commitWrite(static_cast<std::size_t>(got * s.channels));
                s.decoded += got;
                progressed = got > 0;
                if (got < want || s.decoded >= s.count)
                    s.decodeDone.store(true, std::memory_order_release);
            } else if (s.decoded >= s.count) {
                s.decodeDone.store(true, std::memory_order_release);
            }
            const std::size_t wanted = s.wantedSamples.load();
            if (wanted > 0 && (s.ring.readAvailable() >= wanted || s.decodeDone.load())) {
                { std::lock_guard lock(s.dataMutex); }
                s.dataReady.notify_all();
            }
        }
        if (s.renderDone.load(std::memory_order_acquire)) {
            std::lock_guard lock(m_completionMutex);
            if (!s.claimed.exchange(true)) {
                if (s.completion)
                    s.completion();
            }
            continue;
        }
        // Every reason to work comes with a notification (render below half a ring, the end,
        // an offline wait, a drop); the timeout is only a safety net, long enough to cost
        // nothing while playing or paused.
        if (!progressed)
            s.wakeDecoder.waitFor(std::chrono::seconds(2));
    }
}

} // namespace tonewell
