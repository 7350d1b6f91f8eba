#include "platform/audio/output/NullOutput.h"

#include "support/TestAudio.h"

#include <array>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace tonewell {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(NullOutput, RendersFullBlocksAtTheRealTimeRate) {
    // Small blocks, so a second holds enough of them to check the pace closely.
    NullOutput output(44100, 1024);
    ASSERT_TRUE(output.open(nullptr));
    const int blockFrames = output.maxBlockFrames();
    std::atomic<long> frames{0};
    std::atomic<bool> wrongBlock{false};

    std::string error;
    const auto begin = Clock::now();
    ASSERT_TRUE(output.start(
        [&](float* interleaved, int count) {
            if (interleaved == nullptr || count != blockFrames) {
                wrongBlock = true;
            }
            frames += count;
        },
        &error))
        << error;
    EXPECT_TRUE(output.isRunning());
    // A second of audio, however long the machine takes to render it.
    const long second = output.format().sampleRate;
    ASSERT_TRUE(test::waitUntil([&] { return frames >= second; }, 10000));
    output.stop();
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();

    EXPECT_FALSE(output.isRunning());
    EXPECT_FALSE(wrongBlock);
    // Never ahead of the clock; behind it only as far as a busy machine may delay the thread.
    const double expected = output.format().sampleRate * elapsed;
    EXPECT_LE(static_cast<double>(frames), expected + 2 * blockFrames);
    EXPECT_GE(static_cast<double>(frames), 0.6 * expected);

    // A block of the next run comes after any block the stopped run could still deliver.
    const long afterStop = frames;
    std::atomic<int> restarted{0};
    ASSERT_TRUE(output.start([&](float*, int) { ++restarted; }, &error)) << error;
    ASSERT_TRUE(test::waitUntil([&] { return restarted >= 2; }, 5000));
    output.stop();
    EXPECT_EQ(frames, afterStop) << "the callback ran after stop()";
}

// A callback that stalls for many blocks must not be followed by a burst of make-up blocks.
TEST(NullOutput, ResynchronisesAfterAStallInsteadOfBursting) {
    constexpr int kStallCall = 5;
    constexpr auto kStall = 300ms;
    std::array<Clock::time_point, 64> calls{};
    std::atomic<int> count{0};
    Clock::time_point stallEnd;

    NullOutput output(48000, 1024);
    ASSERT_TRUE(output.start(
        [&](float*, int) {
            const int index = count.load();
            if (index >= static_cast<int>(calls.size())) {
                return;
            }
            calls[index] = Clock::now();
            if (index == kStallCall) {
                std::this_thread::sleep_for(kStall);
                stallEnd = Clock::now();
            }
            count = index + 1;
        },
        nullptr));
    // Wait for enough blocks after the stall; a loaded machine may start the thread late.
    constexpr int kWanted = kStallCall + 8;
    test::waitUntil([&] { return count >= kWanted; }, 5000);
    output.stop();

    ASSERT_GE(count, kWanted);
    int quickCalls = 0;
    for (int i = kStallCall + 1; i < count; ++i) {
        if (calls[i] - stallEnd < 10ms) {
            ++quickCalls;
        }
    }
    // One block right away (the stall's own due time has passed), then the normal pace.
    EXPECT_LE(quickCalls, 1);
}

} // namespace
} // namespace tonewell
