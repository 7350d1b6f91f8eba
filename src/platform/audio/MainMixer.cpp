/*
 * Turns the upstream stream into output-format blocks: when the formats differ, libswresample
 * converts 1024-frame upstream pulls into a FIFO that render() drains; when they match, upstream
 * writes straight into the output. Every block then passes the limiter. If a tap is active, the
 * block is copied into a single-producer ring, and a separate tap thread hands it out in
 * fixed-size buffers. prepare() replaces the ring and the resampler, so it must not overlap
 * render(); any installed tap is torn down and reinstalled around it.
 */
#include "platform/audio/MainMixer.h"

#include "platform/audio/SpscRing.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <chrono>
#include <cstring>
#include <pthread.h>

namespace tonewell {

namespace {
// Upstream pull size while converting: small, so parameter changes upstream stay block-accurate.
constexpr int kConvertBlock = 1024;
constexpr double kTapRingSeconds = 0.25;
} // namespace

MainMixer::MainMixer(Source source)
    : m_source(std::move(source)) {
}

MainMixer::~MainMixer() {
    removeTap();
    freeResampler();
}

// For example, maxFrames 512 gives 1024 and maxFrames 4096 gives 4096.
int MainMixer::maxUpstreamFrames(int maxFrames) {
    return std::max(maxFrames, kConvertBlock);
}

int MainMixer::latencyFrames() const {
    return m_limiter.latencyFrames();
}

void MainMixer::freeResampler() {
    if (m_swr)
        swr_free(&m_swr);
}

void MainMixer::prepare(AudioFormat input, AudioFormat output, int maxFrames) {
    // The tap's settings are copied before removeTap() clears m_tapBlock, because the ring they
    // depend on is replaced below.
    const bool tapped = hasTap();
    const int tapFrames = m_tapFrames;
    TapBlock tapBlock = m_tapBlock;
    if (tapped)
        removeTap();

    m_input = input;
    m_output = output;
    freeResampler();
    // Frames still held from the old format would be the wrong layout.
    m_fifoFrames = 0;
    m_inBlock.assign(static_cast<std::size_t>(maxUpstreamFrames(maxFrames)) * input.channels, 0.0f);
    // No resampler is built when the formats match or either one is invalid; render() then passes
    // audio through or writes silence.
    if (input.isValid() && output.isValid() && !(input == output)) {
        AVChannelLayout inLayout{};
        AVChannelLayout outLayout{};
        av_channel_layout_default(&inLayout, input.channels);
        av_channel_layout_default(&outLayout, output.channels);
        swr_alloc_set_opts2(&m_swr, &outLayout, AV_SAMPLE_FMT_FLT,
                            static_cast<int>(output.sampleRate), &inLayout, AV_SAMPLE_FMT_FLT,
                            static_cast<int>(input.sampleRate), 0, nullptr);
        // A mono file plays at full level on both speakers, as a mono recording is meant to.
        if (m_swr && input.channels == 1 && output.channels == 2) {
            const double upmix[2] = {1.0, 1.0};
            // Gain 1.0 from the single input into each output channel, with a stride of 1. The
            // matrix has to be set before swr_init().
            swr_set_matrix(m_swr, upmix, 1);
        }
        // If setup fails, m_swr stays null and, because the formats differ, render() writes
        // silence.
        if (m_swr && swr_init(m_swr) < 0)
            freeResampler();
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        // Example: 1024 frames at 44100 to 48000 Hz gives a ratio of about 1.088 and a perPull of
        // 1114 + 64 = 1178. With maxFrames 4096 and stereo, the FIFO holds (4096 + 4712) * 2
        // floats.
        const double ratio = output.sampleRate / input.sampleRate;
        const auto perPull = static_cast<int>(kConvertBlock * ratio) + 64;
        m_fifo.assign(static_cast<std::size_t>(maxFrames + 4 * perPull) * output.channels, 0.0f);
    }
    m_limiter.prepare(output.sampleRate, std::max(1, output.channels), maxFrames);
    // Room for two output blocks, so a block arrives whole while the last is being delivered.
    const auto tapRingFrames =
        std::max(static_cast<std::size_t>(output.sampleRate * kTapRingSeconds),
                 2 * static_cast<std::size_t>(maxFrames));
    // Example: at 48000 Hz the quarter second (12000 frames) beats 2 * 4096 frames, so a stereo
    // ring holds 24000 floats.
    m_tapRing = std::make_unique<SpscRing>(tapRingFrames * std::max(1, output.channels));

    if (tapped)
        installTap(tapFrames, std::move(tapBlock));
}

void MainMixer::render(float* out, int frames) {
    const int outChannels = m_output.channels;
    if (!m_swr) {
        if (m_input == m_output && m_input.isValid())
            m_source(out, frames);
        else
            std::memset(out, 0,
                        sizeof(float) * static_cast<std::size_t>(frames) *
                            std::max(1, outChannels));
    } else {
        // Capacity is counted in output frames.
        const int capacity = static_cast<int>(m_fifo.size()) / outChannels;
        // The resampler may return fewer frames than it was fed, or none at first while it
        // buffers, so the loop pulls until the FIFO covers the block. An error stops it, and the
        // shortfall becomes silence.
        while (m_fifoFrames < frames) {
            m_source(m_inBlock.data(), kConvertBlock);
            const auto* in = reinterpret_cast<const uint8_t*>(m_inBlock.data());
            auto* dst = reinterpret_cast<uint8_t*>(
                m_fifo.data() + static_cast<std::ptrdiff_t>(m_fifoFrames) * outChannels);
            // The output space is capped at the FIFO's free room; the resampler keeps any excess
            // for the next call.
            const int made = swr_convert(m_swr, &dst, capacity - m_fifoFrames, &in, kConvertBlock);
            if (made < 0)
                break;
            m_fifoFrames += made;
        }
        const int take = std::min(frames, m_fifoFrames);
        std::copy_n(m_fifo.data(), static_cast<std::size_t>(take) * outChannels, out);
        std::fill(out + static_cast<std::ptrdiff_t>(take) * outChannels,
                  out + static_cast<std::ptrdiff_t>(frames) * outChannels, 0.0f);
        m_fifoFrames -= take;
        // The leftover frames move to the front, where the next call appends. The ranges can
        // overlap, hence memmove.
        std::memmove(m_fifo.data(), m_fifo.data() + static_cast<std::ptrdiff_t>(take) * outChannels,
                     sizeof(float) * static_cast<std::size_t>(m_fifoFrames) * outChannels);
    }
    // The limiter runs after conversion, so both the output and the tap get limited audio.
    m_limiter.process(out, frames);
    if (m_tapActive.load(std::memory_order_acquire)) {
        const std::size_t count = static_cast<std::size_t>(frames) * outChannels;
        // A block is written whole or not at all, so the ring always holds whole frames. If the
        // tap thread falls behind, whole blocks are dropped.
        if (m_tapRing->writeAvailable() >= count) {
            m_tapRing->write(out, count);
            // Wake the tap thread only when it has a whole buffer to deliver.
            if (m_tapRing->readAvailable() >= m_tapSamples.load(std::memory_order_relaxed))
                m_tapWake.notify();
        }
    }
}

void MainMixer::installTap(int bufferFrames, TapBlock block) {
    removeTap();
    // With no ring (prepare() not yet called), a non-positive size or an empty block, the call
    // leaves no tap installed.
    if (bufferFrames <= 0 || !block || !m_tapRing)
        return;
    m_tapFrames = bufferFrames;
    // Counted in interleaved samples: 1024 frames of stereo is 2048.
    m_tapSamples.store(static_cast<std::size_t>(bufferFrames) * std::max(1, m_output.channels),
                       std::memory_order_relaxed);
    m_tapBlock = block;
    m_tapQuit.store(false);
    // No tap thread reads the ring now, so this one drops what an earlier tap left behind; the
    // audio thread writes from here on, so every block rendered after this returns is delivered.
    std::vector<float> scrap(m_tapRing->readAvailable());
    m_tapRing->read(scrap.data(), scrap.size());
    m_tapActive.store(true, std::memory_order_release);
    m_tapThread =
        std::thread([this, bufferFrames, b = std::move(block)] { tapLoop(bufferFrames, b); });
}

void MainMixer::removeTap() {
    if (!m_tapThread.joinable())
        return;
    // The audio thread stops writing before the tap thread is told to quit and is joined.
    // m_tapBlock is cleared only afterwards, because the thread runs its own copy.
    m_tapActive.store(false, std::memory_order_release);
    m_tapQuit.store(true, std::memory_order_release);
    m_tapWake.notify();
    m_tapThread.join();
    m_tapBlock = nullptr;
}

// Delivers only whole buffers of bufferFrames frames. Anything smaller left at quit stays in the
// ring until the next installTap() drains it.
void MainMixer::tapLoop(int bufferFrames, TapBlock block) {
    pthread_setname_np(pthread_self(), "tw-tap");
    const int channels = std::max(1, m_output.channels);
    const std::size_t want = static_cast<std::size_t>(bufferFrames) * channels;
    std::vector<float> buffer(want);
    while (!m_tapQuit.load(std::memory_order_acquire)) {
        if (m_tapRing->readAvailable() >= want) {
            m_tapRing->read(buffer.data(), want);
            block(buffer.data(), bufferFrames, m_output);
            continue;
        }
        m_tapWake.waitFor(std::chrono::seconds(2)); // removeTap() and full buffers notify
    }
}

} // namespace tonewell
