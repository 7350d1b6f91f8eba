/*
 * Checks that WavFileOutput records everything its render callback produces into a stereo 32-bit
 * float WAV file at 48000 Hz, and that a path whose folder does not exist is reported by open().
 * The first test fills each block with a ramp that depends only on the absolute frame number.
 * After stop() it parses the RIFF chunks by hand and compares every stored sample with the value
 * the ramp gives for that frame. The file must not appear at its final path until stop(), and no
 * other file may be left in the folder.
 */
#include "platform/audio/output/WavFileOutput.h"

#include "support/TestAudio.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

namespace tonewell {
namespace {

namespace fs = std::filesystem;

// Frame n carries a recognisable value on each channel.
float leftSample(int64_t frame) {
    // Ramps from 0 to 0.999 and repeats every 1000 frames; frame 1234 gives 234 / 1000 = 0.234.
    return static_cast<float>(frame % 1000) / 1000.0f;
}
float rightSample(int64_t frame) {
    // Minus half the left value, so swapped or duplicated channels fail the check; frame 1234
    // gives -0.117.
    return -leftSample(frame) / 2.0f;
}

// Copies through memcpy so unaligned offsets are fine; the caller must keep at + 4 within the
// buffer.
uint32_t le32(const std::vector<char>& bytes, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}
uint16_t le16(const std::vector<char>& bytes, size_t at) {
    uint16_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

class WavFileOutputTest : public ::testing::Test {
protected:
    // mkdtemp rewrites the trailing XXXXXX in place, which is why it gets the string's writable
    // buffer.
    WavFileOutputTest() {
        std::string pattern = (fs::temp_directory_path() / "tonewell-wav-XXXXXX").string();
        dir = mkdtemp(pattern.data());
    }
    // Deletes the folder and whatever the output wrote into it after each test.
    ~WavFileOutputTest() override { fs::remove_all(dir); }

    fs::path dir;
};

TEST_F(WavFileOutputTest, StopLeavesACompleteFloatWavOfEverythingRendered) {
    const fs::path path = dir / "out.wav";
    WavFileOutput output(path.string());
    std::string error;
    ASSERT_TRUE(output.open(&error)) << error;

    // Atomic because the callback runs on the output's own thread while the test thread polls the
    // count.
    std::atomic<int64_t> rendered{0};
    ASSERT_TRUE(output.start(
        [&](float* interleaved, int frames) {
            // Carries the ramp on from the frames already rendered, so frame n of the file should
            // hold leftSample(n).
            const int64_t first = rendered;
            for (int i = 0; i < frames; ++i) {
                interleaved[2 * i] = leftSample(first + i);
                interleaved[2 * i + 1] = rightSample(first + i);
            }
            rendered = first + frames;
        },
        &error))
        << error;
    // Several blocks in, the file is being written.
    ASSERT_TRUE(test::waitUntil([&] { return rendered >= 4 * output.maxBlockFrames(); }, 5000));
    // While rendering is still going on, nothing may exist yet under the final name.
    EXPECT_FALSE(fs::exists(path)) << "the file looks complete while still being written";
    output.stop();
    // An empty lastError means the file was finished without a reported failure.
    EXPECT_TRUE(output.lastError().empty()) << output.lastError();

    ASSERT_TRUE(fs::exists(path));
    // Exactly one entry, the finished file, must be left in the folder after stop().
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "a temporary file was left behind";
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    // 44 bytes is the smallest header: 12 for RIFF/WAVE, 24 for a 16-byte fmt chunk and 8 for the
    // data chunk header.
    ASSERT_GE(bytes.size(), 44u);
    ASSERT_EQ(std::string(bytes.data(), 4), "RIFF");
    // The RIFF size counts every byte after the first 8.
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    ASSERT_EQ(std::string(bytes.data() + 8, 4), "WAVE");

    size_t dataAt = 0;
    uint32_t dataSize = 0;
    bool sawFormat = false;
    // Walks the chunks that follow the 12-byte RIFF/WAVE header; each chunk has an 8-byte id and
    // size header.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id(bytes.data() + at, 4);
        const uint32_t size = le32(bytes, at + 4);
        if (id == "fmt ") {
            sawFormat = true;
            // IEEE float, plain or as the extensible format's sub-format.
            const uint16_t tag = le16(bytes, at + 8);
            // In the extensible form the sub-format starts 24 bytes into the fmt body, that is at
            // + 32, and its first two bytes hold the format code.
            EXPECT_EQ(tag == 0xFFFE ? le16(bytes, at + 32) : tag, 3) << "not IEEE float";
            EXPECT_EQ(le16(bytes, at + 10), 2);
            EXPECT_EQ(le32(bytes, at + 12), 48000u);
            // Byte rate is 48000 frames times 8 bytes per stereo float frame.
            EXPECT_EQ(le32(bytes, at + 16), 48000u * 8);
            EXPECT_EQ(le16(bytes, at + 20), 8);
            EXPECT_EQ(le16(bytes, at + 22), 32);
        } else if (id == "data") {
            dataAt = at + 8;
            dataSize = size;
            break;
        }
        // Bodies are padded to an even length; a 17-byte chunk moves at forward by 8 + 17 + 1 =
        // 26.
        at += 8 + size + (size & 1);
    }
    ASSERT_TRUE(sawFormat);
    ASSERT_NE(dataAt, 0u);
    // The data chunk must run to the end of the file, so it holds every stored frame and nothing
    // follows it.
    ASSERT_EQ(dataAt + dataSize, bytes.size());

    // Each frame is two 4-byte floats.
    const int64_t frames = dataSize / 8;
    // The file holds exactly the frames the callback filled, with none dropped and none added.
    EXPECT_EQ(frames, rendered.load());
    EXPECT_GT(frames, 0);
    std::vector<float> samples(static_cast<size_t>(frames) * 2);
    std::memcpy(samples.data(), bytes.data() + dataAt, dataSize);
    int64_t mismatches = 0;
    for (int64_t n = 0; n < frames; ++n) {
        // Compared exactly, since the samples are stored as the same raw floats the ramp produced.
        mismatches += samples[2 * n] != leftSample(n) || samples[2 * n + 1] != rightSample(n);
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(WavFileOutputTest, OpenReportsAnUnwritablePath) {
    // The folder "missing" is never created, so open() must fail and set error.
    WavFileOutput output((dir / "missing" / "out.wav").string());
    std::string error;
    EXPECT_FALSE(output.open(&error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace tonewell
