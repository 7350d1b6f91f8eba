#include "platform/audio/output/PacedRenderThread.h"

#include <chrono>
#include <pthread.h>

namespace tonewell {

namespace {
// A device's buffer hides short hiccups; beyond this many blocks behind, the lost time is
// given up instead of being made up in a burst.
constexpr int kMaxBlocksBehind = 4;
} // namespace

PacedRenderThread::~PacedRenderThread() {
    stop();
}

void PacedRenderThread::start(double sampleRate, int blockFrames, Tick tick) {
    stop();
    m_tick = std::move(tick);
    m_stopRequested = false;
    m_running = true;
    m_thread = std::thread([this, sampleRate, blockFrames] { run(sampleRate, blockFrames); });
}

void PacedRenderThread::stop() {
    m_stopRequested = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_running = false;
    m_tick = nullptr;
}

void PacedRenderThread::run(double sampleRate, int blockFrames) {
    pthread_setname_np(pthread_self(), "tw-audio");
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(blockFrames / sampleRate));
    auto due = Clock::now();
    while (!m_stopRequested) {
        if (!m_tick()) {
            break;
        }
        due += period;
        const auto now = Clock::now();
        if (now - due > kMaxBlocksBehind * period) {
            due = now;
        }
        std::this_thread::sleep_until(due);
    }
    m_running = false;
}

} // namespace tonewell
