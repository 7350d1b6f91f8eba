#include "AudioFixtures.h"
#include "platform/audio/file/AudioFile.h"
#include "platform/audio/file/AudioFileWriter.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace tonewell {
namespace {

constexpr AudioFormat kFormat{44100, 2};
constexpr int64_t kSecond = 44100;
/// Past 4 GiB of samples (a RIFF size field's limit), and not a whole number of seconds.
constexpr int64_t kFrames = (int64_t(1) << 32) / 8 + 20 * kSecond + 123;

/// Second s carries s on the left and the frame's place in its second on the right, so any
/// stretch of the file says where it came from.
float leftAt(int64_t frame) {
    return float(frame / kSecond % 4096) / 4096.0f;
}
float rightAt(int64_t frame) {
    return float(frame % kSecond) / float(kSecond);
}

bool matchesPattern(const std::vector<float>& samples, int64_t firstFrame) {
    for (std::size_t i = 0; i < samples.size() / 2; ++i) {
        const int64_t frame = firstFrame + int64_t(i);
        if (samples[2 * i] != leftAt(frame) || samples[2 * i + 1] != rightAt(frame)) {
            return false;
        }
    }
    return true;
}

// A WAV past 4 GB becomes RF64 and plays back whole: ffprobe gives its full length and ffmpeg
// decodes the last seconds to the right frame.
TEST(AudioFileWriterLarge, WavPastFourGigabytesBecomesRf64AndPlaysWhole) {
    test::TempDir dir;
    const std::string path = dir.file("long.wav");
    AudioError error;
    auto writer = AudioFileWriter::create(path, kFormat, AudioFileType::Wav, &error);
    ASSERT_TRUE(writer) << error.debugDescription();
    std::vector<float> second(std::size_t(kSecond * 2));
    for (int64_t f = 0; f < kSecond; ++f) {
        second[std::size_t(2 * f + 1)] = rightAt(f);
    }
    for (int64_t done = 0; done < kFrames;) {
        const float left = leftAt(done);
        for (int64_t f = 0; f < kSecond; ++f) {
            second[std::size_t(2 * f)] = left;
        }
        const int64_t count = std::min(kSecond, kFrames - done);
        ASSERT_TRUE(writer->write(second.data(), count, &error)) << error.debugDescription();
        done += count;
    }
    ASSERT_TRUE(writer->finish(&error)) << error.debugDescription();

    // RF64 keeps the 64-bit sizes in its ds64 chunk, where the JUNK chunk was.
    std::ifstream in(path, std::ios::binary);
    std::string header(44, '\0');
    in.read(header.data(), 44);
    EXPECT_EQ(header.substr(0, 4), "RF64");
    EXPECT_EQ(header.substr(12, 4), "ds64");
    const auto u64At = [&](std::size_t at) {
        uint64_t value = 0;
        std::memcpy(&value, header.data() + at, sizeof value);
        return value;
    };
    EXPECT_EQ(u64At(20), std::filesystem::file_size(path) - 8);
    EXPECT_EQ(u64At(28), uint64_t(kFrames) * 8);
    EXPECT_EQ(u64At(36), uint64_t(kFrames));

    std::string probed;
    ASSERT_EQ(
        test::run("ffprobe -v error -show_entries stream=duration_ts -of compact=p=0:nk=1 " + path,
                  &probed),
        0)
        << probed;
    EXPECT_EQ(probed, std::to_string(kFrames) + "\n");

    const int64_t tailStart = (kFrames / kSecond - 3) * kSecond;
    const std::string tail = dir.file("tail.f32");
    ASSERT_TRUE(test::ffmpeg("-ss " + std::to_string(tailStart / kSecond) + " -i " + path +
                             " -f f32le -c:a pcm_f32le " + tail));
    std::ifstream tailIn(tail, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(tailIn), {}};
    std::vector<float> decoded(bytes.size() / sizeof(float));
    std::memcpy(decoded.data(), bytes.data(), decoded.size() * sizeof(float));
    EXPECT_EQ(int64_t(decoded.size() / 2), kFrames - tailStart);
    EXPECT_TRUE(matchesPattern(decoded, tailStart));

    auto file = AudioFile::open(path, &error);
    ASSERT_TRUE(file) << error.debugDescription();
    EXPECT_EQ(file->length(), kFrames);
    ASSERT_TRUE(file->seek(kFrames - 1000));
    const std::vector<float> end = test::readAll(*file);
    EXPECT_EQ(end.size(), 2000u);
    EXPECT_TRUE(matchesPattern(end, kFrames - 1000));
}

} // namespace
} // namespace tonewell
