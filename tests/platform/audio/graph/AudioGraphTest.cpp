#include "platform/audio/AudioGraph.h"

#include "engine/EffectBands.h"
#include "platform/audio/OfflineRenderer.h"
#include "platform/audio/PlayerNode.h"
#include "platform/audio/file/AudioFile.h"
#include "platform/audio/output/AudioOutput.h"
#include "platform/audio/output/NullOutput.h"
#include "support/TestAudio.h"

#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>
#include <thread>

namespace tonewell {
namespace {

class AudioGraphTest : public testing::Test {
protected:
    std::shared_ptr<AudioFile> file(const std::vector<float>& frames, AudioFormat format) {
        const QString path = dir.filePath(QStringLiteral("in%1.wav").arg(++count));
        test::writeWav(path, format, frames);
        AudioError error;
        std::shared_ptr<AudioFile> opened = AudioFile::open(path.toStdString(), &error);
        EXPECT_TRUE(opened) << error.description;
        return opened;
    }

    /// Renders `source` offline through a graph whose output is `output`, with `setUp` applied.
    std::vector<float> render(const std::shared_ptr<AudioFile>& source, AudioFormat output,
                              const std::function<void(AudioGraph&)>& setUp = {}) {
        AudioGraph graph(12, nullptr, output);
        EffectBands::setUp(graph.equalizer());
        if (setUp)
            setUp(graph);
        graph.connect(source->processingFormat());
        graph.playerNode().scheduleFile(source, {});
        graph.playerNode().play();
        const auto frames = static_cast<int64_t>(double(source->length()) * output.sampleRate /
                                                 source->processingFormat().sampleRate);
        std::vector<float> out;
        OfflineRenderer(graph).run(frames, [&](const float* data, int n) {
            out.insert(out.end(), data, data + static_cast<std::ptrdiff_t>(n) * output.channels);
            return true;
        });
        return out;
    }

    QTemporaryDir dir;
    int count = 0;
};

TEST_F(AudioGraphTest, FlatEffectsPassTheFileThroughUnchanged) {
    const AudioFormat format{44100, 2};
    const auto input = test::sine(format, 1.0, 440, 0.5);
    // A negative bass level is no boost at all.
    const auto out = render(file(input, format), format,
                            [](AudioGraph& g) { EffectBands::setBassLevel(g.equalizer(), -3.0f); });
    ASSERT_EQ(out.size(), input.size());
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR(out[i], input[i], 1e-5) << "sample " << i;
}

TEST_F(AudioGraphTest, VolumeAboveOneNeverExceedsFullScale) {
    const AudioFormat format{44100, 2};
    const auto out =
        render(file(test::sine(format, 2.0, 1000, 1.0), format), format, [](AudioGraph& g) {
            g.playerNode().setVolume(3.0f);
            EffectBands::setEqualizerGains(g.equalizer(), std::vector<float>(7, 12.0f));
        });
    EXPECT_LE(test::peak(out), 1.0);
    // Louder than the input, not silenced.
    EXPECT_GT(test::rms(out), 0.7);
}

TEST_F(AudioGraphTest, BandsAboveNyquistAtEightKilohertzGiveNoNaN) {
    const AudioFormat format{8000, 1};
    const auto out =
        render(file(test::sine(format, 1.0, 300, 0.5), format), format, [](AudioGraph& g) {
            EffectBands::setEqualizerGains(g.equalizer(), std::vector<float>{6, 6, 6, 6, 6, 6, 6});
            EffectBands::setBassLevel(g.equalizer(), 14.0f);
        });
    ASSERT_EQ(out.size(), 8000u);
    for (float s : out)
        ASSERT_TRUE(std::isfinite(s));
    EXPECT_GT(test::rms(out), 0.3);
}

TEST_F(AudioGraphTest, MixerResamplesAndSpreadsMonoToStereo) {
    const AudioFormat in{44100, 1};
    const AudioFormat out{48000, 2};
    const auto rendered = render(file(test::sine(in, 2.0, 1000, 0.5), in), out);
    ASSERT_EQ(rendered.size(), 96000u * 2);
    for (int c = 0; c < 2; ++c) {
        auto samples = test::channel(rendered, 2, c);
        const std::vector<float> middle(samples.begin() + 4800, samples.end() - 4800);
        EXPECT_NEAR(test::toneFrequency(middle, 48000), 1000.0, 1.0);
        EXPECT_NEAR(test::toDb(test::rms(middle)), test::toDb(0.5 / std::sqrt(2.0)), 0.5);
    }
}

TEST_F(AudioGraphTest, MultichannelIsMixedDownWithoutClipping) {
    const AudioFormat in{48000, 6};
    const auto rendered = render(file(test::sine(in, 1.0, 500, 0.9), in), {48000, 2});
    ASSERT_EQ(rendered.size(), 48000u * 2);
    EXPECT_LE(test::peak(rendered), 1.0);
    EXPECT_GT(test::rms(rendered), 0.1);
}

// Every tap buffer arrives, whether the output pulls small blocks or blocks longer than the
// tap's own ring time.
TEST_F(AudioGraphTest, TapDeliversEveryBufferOfTheRequestedSize) {
    const AudioFormat format{44100, 2};
    const auto source = file(test::sine(format, 1.0, 440, 0.5), format);
    for (const int outputBlock : {4096, 24576}) {
        SCOPED_TRACE(outputBlock);
        AudioGraph graph(12, std::make_unique<NullOutput>(format.sampleRate, outputBlock));
        EffectBands::setUp(graph.equalizer());
        graph.connect(format);
        std::atomic<int> blocks{0};
        std::atomic<bool> wrongSize{false};
        graph.mainMixer().installTap(1024, [&](const float*, int frames, AudioFormat f) {
            wrongSize = wrongSize || frames != 1024 || !(f == format);
            ++blocks;
        });
        graph.playerNode().scheduleFile(source, {});
        graph.playerNode().play();
        std::vector<float> block(static_cast<std::size_t>(outputBlock) * 2);
        constexpr int kPulls = 4;
        for (int i = 1; i <= kPulls; ++i) {
            graph.playerNode().waitForFrames(outputBlock);
            graph.render(block.data(), outputBlock);
            // The tap thread catches up before the next pull, as it does between real blocks.
            test::waitUntil([&] { return blocks >= i * outputBlock / 1024; }, 2000);
        }
        graph.mainMixer().removeTap();
        EXPECT_EQ(blocks.load(), kPulls * outputBlock / 1024);
        EXPECT_FALSE(wrongSize.load());
    }
}

TEST_F(AudioGraphTest, PlayerNodeSegmentsAndCompletions) {
    const AudioFormat format{44100, 1};
    std::vector<float> ramp(44100);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 44100.0f;
    const auto source = file(ramp, format);

    PlayerNode node;
    node.prepare(format);
    std::atomic<int> completions{0};
    node.scheduleSegment(source, 1000, 500, [&] { ++completions; });
    node.play();
    // The node fades in over its first frames; past that it gives the file's samples.
    std::vector<float> out(600);
    node.waitForFrames(500);
    node.render(out.data(), 600);
    for (int i = 300; i < 500; ++i)
        ASSERT_FLOAT_EQ(out[static_cast<std::size_t>(i)], ramp[1000 + static_cast<std::size_t>(i)]);
    EXPECT_EQ(node.sampleTime(), 600) << "the clock runs on after the segment";
    test::waitUntil([&] { return completions > 0; }, 5000);
    EXPECT_EQ(completions.load(), 1) << "the completion runs once the last frame has played";

    // Stopping drops a schedule and runs its completion before returning, exactly once.
    std::atomic<int> dropped{0};
    node.scheduleFile(source, [&] { ++dropped; });
    node.stop();
    EXPECT_EQ(dropped.load(), 1);
    EXPECT_FALSE(node.sampleTime().has_value());
    node.stop();
    // The decoder thread runs completions in turn: once a later schedule's has run, a stray
    // run of an older one would have shown.
    std::atomic<int> marker{0};
    node.scheduleSegment(source, 0, 100, [&] { ++marker; });
    node.play();
    node.waitForFrames(100);
    node.render(out.data(), 200);
    ASSERT_TRUE(test::waitUntil([&] { return marker > 0; }, 5000));
    EXPECT_EQ(dropped.load(), 1);
    EXPECT_EQ(completions.load(), 1);
}

// The decoder's ring holds whole frames whatever the channel count, so a file longer than the
// ring plays to its end with every sample in place. (A ring that splits a frame at its wrap
// left the decoder waiting for ever: the suite's timeout ends that.)
TEST_F(AudioGraphTest, PlayerNodePlaysPastItsRingForEveryChannelCount) {
    constexpr int kBlock = 1024;
    for (const int channels : {1, 2, 3, 5, 6, 7, 8}) {
        SCOPED_TRACE(channels);
        // At 8 kHz the ring holds 16384 frames: three seconds wrap it.
        const AudioFormat format{8000, channels};
        std::vector<float> input(static_cast<std::size_t>(3 * 8000 * channels));
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = static_cast<float>(i % 4093) / 8192.0f;
        const auto source = file(input, format);

        PlayerNode node;
        node.prepare(format);
        node.scheduleFile(source, {});
        node.play();
        std::vector<float> played;
        std::vector<float> block(static_cast<std::size_t>(kBlock) * channels);
        while (!node.isScheduleDone()) {
            node.waitForFrames(kBlock);
            node.render(block.data(), kBlock);
            played.insert(played.end(), block.begin(), block.end());
        }
        ASSERT_GE(played.size(), input.size());
        for (std::size_t i = 0; i < input.size(); ++i)
            ASSERT_EQ(played[i], input[i]) << "sample " << i;
    }
}

// As loadAndPlay does between two files: the old schedule is dropped and the graph connected for
// the next file's format, and the device may pull a block before the next file is scheduled.
TEST_F(AudioGraphTest, ReconnectToFewerChannelsRendersWithinTheBlock) {
    const AudioFormat six{44100, 6};
    const AudioFormat stereo{44100, 2};
    AudioGraph graph(12, nullptr, stereo);
    EffectBands::setUp(graph.equalizer());
    graph.connect(six);
    graph.playerNode().scheduleFile(file(test::sine(six, 1.0, 440, 0.5), six), {});
    graph.playerNode().play();
    constexpr int kFrames = 1024;
    constexpr std::size_t kGuard = kFrames * 6;
    std::vector<float> buffer(kFrames * 2 + kGuard, 7.0f);
    graph.playerNode().waitForFrames(kFrames);
    graph.render(buffer.data(), kFrames);

    graph.playerNode().stop();
    graph.connect(stereo);
    // The guard after the block is poisoned for the address sanitizer and checked elsewhere.
    float* guard = buffer.data() + kFrames * 2;
    std::fill(guard, guard + kGuard, 7.0f);
    ASAN_POISON_MEMORY_REGION(guard, kGuard * sizeof(float));
    graph.render(buffer.data(), kFrames);
    ASAN_UNPOISON_MEMORY_REGION(guard, kGuard * sizeof(float));
    EXPECT_EQ(std::count(guard, guard + kGuard, 7.0f), static_cast<std::ptrdiff_t>(kGuard))
        << "the render wrote past its block";
}

// The audio thread renders without a pause while the main thread replaces schedules: a dropped
// segment is freed only once no render reads it (the address-sanitizer build checks the reads).
TEST_F(AudioGraphTest, SchedulesHandOverUnderARunningRender) {
    const AudioFormat format{8000, 8};
    const auto source = file(test::sine(format, 0.5, 440, 0.5), format);
    PlayerNode node;
    node.prepare(format);
    // A gain to apply keeps each render pass reading for a while.
    node.setVolume(0.5f);
    node.play();
    std::atomic<bool> quit{false};
    std::thread audio([&] {
        constexpr int kBlock = 16384;
        std::vector<float> block(static_cast<std::size_t>(kBlock) * format.channels);
        while (!quit)
            node.render(block.data(), kBlock);
    });
    constexpr int kSchedules = 500;
    std::atomic<int> completions{0};
    for (int i = 0; i < kSchedules; ++i)
        node.scheduleFile(source, [&] { ++completions; });
    node.stop();
    quit = true;
    audio.join();
    EXPECT_EQ(completions.load(), kSchedules) << "each schedule completes exactly once";
}

} // namespace
} // namespace tonewell
