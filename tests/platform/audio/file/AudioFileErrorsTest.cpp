/*
 * Tests how AudioFile::open and read deal with files they cannot fully decode. Inputs are made in
 * a TempDir, with test::ffmpeg producing real media and the two helpers writing or damaging raw
 * bytes. Unreadable inputs must yield nullptr and an AudioError giving the cause, the path and a
 * telling description. Damaged MP3s must still open and decode their intact parts.
 */
#include "AudioFixtures.h"
#include "platform/audio/file/AudioFile.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

namespace tonewell {
namespace {

using test::TempDir;
using Code = AudioError::Code;

// Writes the bytes verbatim; the stream is a temporary, so the file is flushed and closed before
// the call returns.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes, with no newline translation.
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(AudioFileErrors, unreadableInputsAreRefusedWithTheirCause) {
    TempDir dir;
    const std::string missing = dir.file("missing.mp3");
    const std::string folder = dir.file("folder.mp3");
    // A directory that carries an audio extension, so the name alone cannot make it pass.
    std::filesystem::create_directory(folder);
    const std::string empty = dir.file("empty.mp3");
    writeFile(empty, "");
    const std::string text = dir.file("notes.mp3");
    std::string prose;
    for (int i = 0; i < 100; ++i) {
        prose += "These are meeting notes, not music. Line " + std::to_string(i) + ".\n";
    }
    writeFile(text, prose);
    const std::string video = dir.file("clip.mp4"); // a container we read, without audio
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i testsrc=size=64x64:duration=0.2 -c:v mpeg4 " + video));
    // A WAV whose format tag names no codec FFmpeg knows.
    const std::string unknownCodec = dir.file("unknown-codec.wav");
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i sine=duration=0.2 -bitexact " + unknownCodec));
    std::string wav = readFile(unknownCodec);
    // In a canonical WAV header the fmt chunk starts at byte 12, which this assert confirms, and
    // its two-byte little-endian format tag sits at bytes 20 and 21; the two writes below replace
    // that tag.
    ASSERT_EQ(wav.substr(12, 4), "fmt ");
    wav[20] = '\x34';
    wav[21] = '\x12';
    writeFile(unknownCodec, wav);

    const struct {
        std::string path;
        Code code;
        std::string mentions;
    } cases[] = {
        {missing, Code::NotFound, "No such file: " + missing},
        {folder, Code::NotAFile, "folder"},
        {empty, Code::NotAudio, "empty"},
        {text, Code::NotAudio, "audio"},
        {video, Code::NotAudio, "No audio stream"},
        {unknownCodec, Code::Unsupported, "codec"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        AudioError error;
        EXPECT_EQ(AudioFile::open(c.path, &error), nullptr);
        EXPECT_EQ(error.code, c.code) << error.debugDescription();
        EXPECT_EQ(error.path, c.path);
        EXPECT_NE(error.description.find(c.mentions), std::string::npos) << error.description;
        // A null error pointer is accepted, and the open still fails.
        EXPECT_EQ(AudioFile::open(c.path, nullptr), nullptr);
    }

    AudioError error;
    AudioFile::open(missing, &error);
    // The debug text has a fixed shape: code name, quoted path and quoted description.
    EXPECT_EQ(error.debugDescription(), "AudioError(code: notFound, path: \"" + missing +
                                            "\", description: \"No such file: " + missing + "\")");
}

// Before each test, builds a ten second 440 Hz stereo MP3 and keeps its decoded length in frames
// and its raw bytes as the starting point for damage.
class DamagedMp3 : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 "
                                 "-ac 2 -c:a libmp3lame " +
                                 intact));
        auto file = AudioFile::open(intact, nullptr);
        ASSERT_TRUE(file);
        intactFrames = file->length();
        bytes = readFile(intact);
    }

    // dir is declared before intact, so it is constructed first and intact can call dir.file in
    // its initializer.
    TempDir dir;
    const std::string intact = dir.file("intact.mp3");
    int64_t intactFrames = 0;
    std::string bytes;
};

TEST_F(DamagedMp3, truncatedFileReadsWhatIsThere) {
    const std::string path = dir.file("truncated.mp3");
    // Keeps the first 40% of the bytes, so the decoded frames should fall between 30% and 50% of
    // the intact length.
    writeFile(path, bytes.substr(0, bytes.size() * 4 / 10));

    AudioError error;
    auto file = AudioFile::open(path, &error);
    ASSERT_TRUE(file) << error.debugDescription();
    const std::vector<float> samples = test::readAll(*file);
    const auto frames = int64_t(samples.size() / 2);
    EXPECT_GT(frames, intactFrames * 3 / 10);
    EXPECT_LT(frames, intactFrames * 5 / 10);
    // The header still promises ten seconds; the length tells what is really there.
    EXPECT_NEAR(double(file->length()), double(frames), 1152.0);
    EXPECT_GT(test::toneShare(samples, 2, 0, 44100, 440), 0.97);
}

TEST_F(DamagedMp3, garbageInTheMiddleIsSkipped) {
    const std::string path = dir.file("corrupted.mp3");
    std::mt19937 random(7);
    std::string damaged = bytes;
    // Overwrites 4096 bytes from the middle of the file with values from a fixed seed, so every
    // run damages it the same way.
    for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 4096; ++i) {
        damaged[i] = char(random());
    }
    writeFile(path, damaged);

    AudioError error;
    auto file = AudioFile::open(path, &error);
    ASSERT_TRUE(file) << error.debugDescription();
    std::vector<float> chunk(2048 * 2);
    int64_t frames = 0;
    AudioError readError;
    // Reads 2048-frame chunks until read returns 0; any error is left in readError.
    while (const int64_t got = file->read(chunk.data(), 2048, &readError)) {
        frames += got;
    }
    EXPECT_FALSE(readError) << readError.debugDescription();
    // About a quarter of a second is lost; decoding resumes after it.
    EXPECT_GT(frames, intactFrames * 9 / 10);
    EXPECT_LE(frames, file->length());
    // Past the end, a further read returns 0, here through the overload without an error argument.
    EXPECT_EQ(file->read(chunk.data(), 2048), 0);

    // The tone is intact past the damage.
    ASSERT_TRUE(file->seek(file->length() * 3 / 4));
    const std::vector<float> tail = test::readAll(*file);
    EXPECT_GT(test::toneShare(tail, 2, 1, 44100, 440), 0.97);
}

} // namespace
} // namespace tonewell
