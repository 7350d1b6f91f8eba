/*
 * Checks that WavWriter streams float frames to a temporary file, makes the target path appear
 * only at finish(), and leaves no extra files after success, after destruction before finish, or
 * after a failure. Each test calls create(), write() and finish() in that order. It then inspects
 * the directory, the raw header and a read-back through AudioFile, and in the first test it also
 * checks what the sox and ffprobe tools report.
 */
#include "platform/audio/file/WavWriter.h"

#include "AudioFixtures.h"
#include "platform/audio/file/AudioFile.h"
#include "platform/files/TemporaryFile.h"

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace tonewell {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Lists the names in dir, sorted so that comparisons and indexing do not depend on the order of
// directory iteration.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// Distinct, non-repeating content per channel and frame.
std::vector<float> signal(int64_t frames, int channels) {
    // frames * channels is computed in int64_t before the cast to size_t, so 700001 frames of six
    // channels (4200006 samples) stays exact.
    std::vector<float> samples(std::size_t(frames * channels));
    for (int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            // Each channel has its own sine frequency, (c + 1) times the base, plus an offset of
            // 0.001 * c, so a channel swap or a lost frame changes the values the bit-exact
            // comparison checks.
            samples[std::size_t(i * channels + c)] =
                0.5f * std::sin(0.001f * float(i) * float(c + 1)) + 0.001f * float(c);
        }
    }
    return samples;
}

// Reads the little-endian 16-bit value at byte offset at, which needs at + 1 to be inside bytes;
// each char goes through uint8_t first so a negative char cannot sign-extend into the high byte.
uint16_t u16At(const std::string& bytes, std::size_t at) {
    return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

TEST(WavWriter, writtenFramesComeBackBitExactAndOtherToolsReadTheFile) {
    // formatTag is the expected WAV format tag: 3 (IEEE float) for mono and stereo, 0xFFFE (the
    // extensible form) for six channels.
    const struct {
        int channels;
        double sampleRate;
        uint16_t formatTag;
    } cases[] = {{1, 8000, 3}, {2, 44100, 3}, {6, 48000, 0xFFFE}};
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels");
        const std::string path = dir.file("render-" + std::to_string(c.channels) + ".wav");
        const AudioFormat format{c.sampleRate, c.channels};
        // More than the write buffer holds, in odd pieces.
        const int64_t frames = 700001;
        const std::vector<float> samples = signal(frames, c.channels);

        AudioError error;
        auto writer = WavWriter::create(path, format, &error);
        ASSERT_TRUE(writer) << error.debugDescription();
        EXPECT_EQ(writer->format(), format);
        for (int64_t at = 0; at < frames;) {
            // Piece sizes run from 12345 to 12351 frames as at % 7 varies, and the last piece is
            // clipped to the frames left; e.g. the first piece is 12345 frames and the next is
            // 12349, since 12345 % 7 is 4.
            const int64_t piece = std::min<int64_t>(12345 + at % 7, frames - at);
            ASSERT_TRUE(writer->write(samples.data() + at * c.channels, piece, &error))
                << error.debugDescription();
            at += piece;
        }
        EXPECT_EQ(writer->framesWritten(), frames);
        // Until finish() the frames exist only in a temporary file, so the target path must not
        // exist yet.
        EXPECT_FALSE(fs::exists(path)) << "nothing at the target before finish()";
        ASSERT_TRUE(writer->finish(&error)) << error.debugDescription();
        // A finished writer refuses further frames.
        EXPECT_FALSE(writer->write(samples.data(), 1, &error));

        std::ifstream in(path, std::ios::binary);
        std::string header(80, '\0');
        in.read(header.data(), 80);
        // Offset 20 is the format tag in a canonical RIFF header, right after the 'fmt ' chunk's
        // id and size.
        EXPECT_EQ(u16At(header, 20), c.formatTag);

        auto file = AudioFile::open(path, &error);
        ASSERT_TRUE(file) << error.debugDescription();
        EXPECT_EQ(file->processingFormat(), format);
        ASSERT_EQ(file->length(), frames);
        // Reading back in 65536-frame blocks must give exactly the floats that were written, with
        // no conversion.
        EXPECT_EQ(test::readAll(*file, 65536), samples);

        std::string soxInfo;
        // Other tools must accept the file: sox must report the full frame count and float
        // encoding, and ffprobe the pcm_f32le codec and the channel count.
        ASSERT_EQ(test::run("sox --i " + path, &soxInfo), 0) << soxInfo;
        EXPECT_NE(soxInfo.find(std::to_string(frames) + " samples"), std::string::npos) << soxInfo;
        EXPECT_NE(soxInfo.find("32-bit Floating Point"), std::string::npos) << soxInfo;
        std::string ffprobe;
        ASSERT_EQ(test::run("ffprobe -v error -show_entries stream=codec_name,channels "
                            "-of compact=p=0:nk=1 " +
                                path,
                            &ffprobe),
                  0)
            << ffprobe;
        EXPECT_EQ(ffprobe, "pcm_f32le|" + std::to_string(c.channels) + "\n");
    }
    // Only the three finished files may remain in the directory.
    EXPECT_EQ(entries(dir.path()).size(), 3u) << "no temporary files are left behind";
}

TEST(WavWriter, unfinishedWriterLeavesTheTargetUntouchedAndNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.file("export.wav");
    // Seeds the target with earlier content, which an unfinished writer must leave intact.
    std::ofstream(path) << "previous export";
    {
        // A null error pointer is accepted.
        auto writer = WavWriter::create(path, AudioFormat{44100, 2}, nullptr);
        ASSERT_TRUE(writer);
        const std::vector<float> samples = signal(10000, 2);
        ASSERT_TRUE(writer->write(samples.data(), 10000));
        const std::vector<std::string> during = entries(dir.path());
        // While writing, the directory holds the old target plus exactly one temporary file, whose
        // name the test expects to sort before export.wav.
        ASSERT_EQ(during.size(), 2u);
        EXPECT_TRUE(TemporaryFile::isTemporaryName(during[0])) << during[0];
    }
    // Destroying the writer without finish() removes the temporary file and leaves the target as
    // it was.
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"export.wav"});
    std::ifstream in(path);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "previous export");
}

TEST(WavWriter, failuresAreReportedAndLeaveNothingBehind) {
    TempDir dir;
    AudioError error;
    const std::string inMissingFolder = dir.file("no-such-folder/out.wav");
    // A missing parent folder fails already at create(), with a Write error that carries the path
    // and the system's message text.
    EXPECT_EQ(WavWriter::create(inMissingFolder, AudioFormat{44100, 2}, &error), nullptr);
    EXPECT_EQ(error.code, AudioError::Code::Write);
    EXPECT_EQ(error.path, inMissingFolder);
    EXPECT_NE(error.description.find("No such file or directory"), std::string::npos)
        << error.description;

    error = {};
    // A zero sample rate is also rejected at create().
    EXPECT_EQ(WavWriter::create(dir.file("bad.wav"), AudioFormat{0, 2}, &error), nullptr);
    EXPECT_EQ(error.code, AudioError::Code::Write);

    // A file-size limit makes the disk "full" after 1 MiB.
    const std::string path = dir.file("big.wav");
    auto writer = WavWriter::create(path, AudioFormat{44100, 2}, &error);
    ASSERT_TRUE(writer);
    // RLIMIT_FSIZE caps file size at 1 << 20 bytes, and SIGXFSZ is ignored, so going past the cap
    // makes the write fail with EFBIG ("File too large") instead of killing the process.
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = original;
    limited.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // 441000 stereo float frames are 3528000 bytes, well past the 1 MiB cap.
    const std::vector<float> samples = signal(441000, 2);
    error = {};
    // The && lets finish() run only after write() succeeds, so error holds whichever step failed
    // first.
    const bool wrote = writer->write(samples.data(), 441000, &error) && writer->finish(&error);
    // The limit and the handler are restored before any check, so the rest of the process can
    // write normally.
    setrlimit(RLIMIT_FSIZE, &original);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(wrote);
    EXPECT_EQ(error.code, AudioError::Code::Write);
    EXPECT_EQ(error.path, path);
    EXPECT_NE(error.description.find("File too large"), std::string::npos) << error.description;
    // A failed writer cannot be finished afterwards.
    EXPECT_FALSE(writer->finish(nullptr));
    // The partial temporary file is deleted and big.wav never appears.
    EXPECT_TRUE(entries(dir.path()).empty()) << "the partial file is removed";
}

} // namespace
} // namespace tonewell
