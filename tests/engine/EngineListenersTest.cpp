#include "engine/EngineListeners.h"

#include "support/TestAudio.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace tonewell {
namespace {

// Holds its first call until released, noting whether its removal had returned by then.
class HeldListener : public AudioManagerBufferDelegate {
public:
    void audioManagerDidReceiveBuffer(const PcmBuffer&) override {
        ++calls;
        entered = true;
        while (!release)
            std::this_thread::yield();
        removedDuringCall = removed.load();
    }

    std::atomic<int> calls{0};
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> removed{false};
    std::atomic<bool> removedDuringCall{false};
};

TEST(EngineListenersTest, RemovingTheBufferListenerWaitsForTheCallInProgress) {
    EngineListeners helper;
    HeldListener listener;
    helper.setAudioManagerBufferDelegate(&listener);
    std::thread tap([&] { helper.deliverBuffer({}); });
    ASSERT_TRUE(test::waitUntil([&] { return listener.entered.load(); }, 5000));

    std::thread remover([&] {
        helper.setAudioManagerBufferDelegate(nullptr);
        listener.removed = true;
    });
    // A removal that does not wait returns at once; give it the time to.
    test::waitUntil([&] { return listener.removed.load(); }, 300);
    listener.release = true;
    tap.join();
    remover.join();
    EXPECT_FALSE(listener.removedDuringCall.load()) << "the removal returned during a call";

    helper.deliverBuffer({});
    EXPECT_EQ(listener.calls.load(), 1) << "a call reached the listener after its removal";
    EXPECT_EQ(helper.audioManagerBufferDelegate(), nullptr);
}

} // namespace
} // namespace tonewell
