/*
 * Checks that AudioFileWriter output decodes again through AudioFile and reads correctly in
 * ffprobe and sox, and that abandoned or failing writes leave nothing behind. It also covers how
 * pipes and a redirected standard output are handled. Each test calls create, then one or more
 * write calls, then finish, and checks the files in a TempDir. The helpers make the input and
 * inspect the result: signal gives distinct samples for exact WAV comparison, tones gives
 * per-channel sines for the lossy AAC checks, and topLevelBoxes reads the MPEG-4 box order. The
 * target path only gets a file once finish succeeds.
 */
#include "platform/audio/file/AudioFileWriter.h"

#include "AudioFixtures.h"
#include "platform/audio/file/AudioFile.h"
#include "platform/files/TemporaryFile.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <numbers>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonewell {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Names are sorted so whole listings compare equal whatever order the filesystem returns, and so
// an index such as during[0] picks a fixed entry.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Copies four bytes in host byte order; every use here compares against 0xFFFFFFFF, which reads
// the same in either order.
uint32_t u32At(const std::string& bytes, std::size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

/// Distinct, non-repeating content per channel and frame.
std::vector<float> signal(int64_t frames, int channels) {
    // The offset 0.001·c keeps channels apart even where every sine is zero: at frame 0, channel 0
    // is 0 and channel 1 is 0.001.
    std::vector<float> samples(std::size_t(frames * channels));
    for (int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            samples[std::size_t(i * channels + c)] =
                0.5f * std::sin(0.001f * float(i) * float(c + 1)) + 0.001f * float(c);
        }
    }
    return samples;
}

/// Channel c is a sine at toneHz(c) with amplitude toneLevel(c).
double toneHz(int channel) {
    return 440.0 * (channel + 1);
}
double toneLevel(int channel) {
    return 0.5 / (channel + 1);
}
std::vector<float> tones(int64_t frames, AudioFormat format) {
    std::vector<float> samples(std::size_t(frames * format.channels));
    for (int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < format.channels; ++c) {
            // The peak is toneLevel(c), so the RMS the AAC checks expect is toneLevel(c)/√2; at
            // 44100 Hz, channel 1 is an 880 Hz sine of peak 0.25.
            samples[std::size_t(i * format.channels + c)] =
                float(toneLevel(c) *
                      std::sin(2 * std::numbers::pi * toneHz(c) * double(i) / format.sampleRate));
        }
    }
    return samples;
}

/// Names of an MPEG-4 file's top-level boxes, in file order.
std::vector<std::string> topLevelBoxes(const std::string& bytes) {
    std::vector<std::string> names;
    // Each box starts with a 32-bit big-endian size covering its own 8-byte header; the walk stops
    // once fewer than 8 bytes remain.
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        const auto size = std::size_t(uint8_t(bytes[at])) << 24 |
                          std::size_t(uint8_t(bytes[at + 1])) << 16 |
                          std::size_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
        names.push_back(bytes.substr(at + 4, 4));
        // A size of 0 (box runs to end of file) or 1 (64-bit size follows), or any corrupt value
        // under 8, would not advance the walk, so it ends after recording that name.
        if (size < 8) {
            break;
        }
        at += size;
    }
    return names;
}

std::string ffprobe(const std::string& entries, const std::string& path) {
    std::string out;
    // EXPECT rather than ASSERT, because gtest's ASSERT only works in functions returning void;
    // the output is returned even when the command fails.
    EXPECT_EQ(
        test::run("ffprobe -v error -show_entries " + entries + " -of compact=p=0:nk=1 " + path,
                  &out),
        0)
        << out;
    return out;
}

/// Writes `samples` in uneven pieces.
void writeInPieces(AudioFileWriter& writer, const std::vector<float>& samples) {
    const int channels = writer.format().channels;
    const auto frames = int64_t(samples.size()) / channels;
    for (int64_t at = 0; at < frames;) {
        // Pieces are 12345 plus at mod 7 frames: the first is 12345, the next 12349 (12345 mod 7 =
        // 4). This keeps the sizes uneven and unaligned, and the last piece is cut to what
        // remains.
        const int64_t piece = std::min<int64_t>(12345 + at % 7, frames - at);
        AudioError error;
        // A failing ASSERT here only returns from this helper; the caller still goes on to its own
        // checks.
        ASSERT_TRUE(writer.write(samples.data() + at * channels, piece, &error))
            << error.debugDescription();
        at += piece;
    }
}

// Each format comes back through our own decoder: a WAV sample for sample, AAC with its length
// (give or take the encoder's last frame) and each channel's tone and level.
TEST(AudioFileWriter, WhatIsWrittenComesBackThroughTheDecoder) {
    const struct {
        AudioFileType type;
        AudioFormat format;
        double storedRate; ///< AAC has no 192 kHz: the writer resamples
        const char* codec;
    } cases[] = {
        {AudioFileType::Wav, {8000, 1}, 8000, "pcm_f32le"},
        {AudioFileType::Wav, {44100, 2}, 44100, "pcm_f32le"},
        {AudioFileType::Wav, {48000, 6}, 48000, "pcm_f32le"},
        {AudioFileType::M4a, {44100, 2}, 44100, "aac"},
        {AudioFileType::M4a, {192000, 1}, 96000, "aac"},
    };
    TempDir dir;
    int written = 0;
    for (const auto& c : cases) {
        const bool wav = c.type == AudioFileType::Wav;
        const std::string path =
            dir.file("out-" + std::to_string(written++) + (wav ? ".wav" : ".m4a"));
        SCOPED_TRACE(path);
        // A WAV longer than the write buffers; AAC long enough to measure its tones.
        const int64_t frames = wav ? 700001 : int64_t(3 * c.format.sampleRate) + 77;
        const std::vector<float> samples =
            wav ? signal(frames, c.format.channels) : tones(frames, c.format);

        AudioError error;
        auto writer = AudioFileWriter::create(path, c.format, c.type, &error);
        ASSERT_TRUE(writer) << error.debugDescription();
        EXPECT_EQ(writer->format(), c.format);
        writeInPieces(*writer, samples);
        EXPECT_EQ(writer->framesWritten(), frames);
        // The writer works somewhere other than the target until finish, so nothing exists at the
        // path yet.
        EXPECT_FALSE(fs::exists(path)) << "nothing at the target before finish()";
        ASSERT_TRUE(writer->finish(&error)) << error.debugDescription();
        // A write after finish must fail.
        EXPECT_FALSE(writer->write(samples.data(), 1, &error));

        auto file = AudioFile::open(path, &error);
        ASSERT_TRUE(file) << error.debugDescription();
        // The decoder reports the rate actually stored, so the 192000 Hz input is expected back at
        // 96000 Hz.
        const AudioFormat stored{c.storedRate, c.format.channels};
        EXPECT_EQ(file->processingFormat(), stored);
        const std::vector<float> decoded = test::readAll(*file, 65536);
        if (wav) {
            ASSERT_EQ(file->length(), frames);
            EXPECT_EQ(decoded, samples);
        } else {
            // Length scales by the stored/input rate ratio. For 192000 Hz the input is 3·192000+77
            // = 576077 frames, and llround(288038.5) = 288039 expected, within 1024 frames.
            const auto expected =
                int64_t(std::llround(double(frames) * c.storedRate / c.format.sampleRate));
            EXPECT_NEAR(double(file->length()), double(expected), 1024);
            EXPECT_NEAR(double(decoded.size() / std::size_t(c.format.channels)), double(expected),
                        1024);
            for (int ch = 0; ch < c.format.channels; ++ch) {
                EXPECT_GT(test::toneShare(decoded, c.format.channels, ch, c.storedRate, toneHz(ch)),
                          0.95)
                    << "channel " << ch;
                // Level in dB against a sine's RMS, toneLevel/√2 (about 0.354 on channel 0), must
                // be within ±0.5 dB.
                EXPECT_NEAR(20 * std::log10(test::rms(decoded, c.format.channels, ch) /
                                            (toneLevel(ch) / std::sqrt(2.0))),
                            0.0, 0.5)
                    << "channel " << ch;
            }
            // The index is in front, so a player can start before it has the whole file.
            const std::vector<std::string> boxes = topLevelBoxes(contentOf(path));
            const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
            // Compares the positions of the first moov and first mdat box in the top-level order.
            EXPECT_LT(moov - boxes.begin(),
                      std::find(boxes.begin(), boxes.end(), "mdat") - boxes.begin());
        }
        // The expected line is codec, rate and channels joined by "|", for example
        // "aac|96000|1\n".
        EXPECT_EQ(ffprobe("stream=codec_name,channels,sample_rate", path),
                  std::string(c.codec) + "|" + std::to_string(int(c.storedRate)) + "|" +
                      std::to_string(c.format.channels) + "\n");
    }
    // The written counter gave every case its own file, so exactly one entry per case may remain.
    EXPECT_EQ(entries(dir.path()).size(), std::size(cases)) << "no temporary files are left";

    // Other tools read our float WAV too.
    std::string soxInfo;
    // out-1.wav is the 44100 Hz stereo case, whose frame count is 700001.
    ASSERT_EQ(test::run("sox --i " + dir.file("out-1.wav"), &soxInfo), 0) << soxInfo;
    EXPECT_NE(soxInfo.find("700001 samples"), std::string::npos) << soxInfo;
    EXPECT_NE(soxInfo.find("32-bit Floating Point"), std::string::npos) << soxInfo;
}

// An abandoned write, by abort() or by dropping the writer, leaves the old file as it was and no
// temporary file.
TEST(AudioFileWriter, AnAbandonedWriteLeavesTheTargetUntouched) {
    // Covers all four pairings of format and of abort() versus simply destroying the writer.
    for (const AudioFileType type : {AudioFileType::Wav, AudioFileType::M4a}) {
        for (const bool callAbort : {true, false}) {
            TempDir dir;
            const std::string path = dir.file("export");
            // Existing content that must still be there, byte for byte, after the abandoned write.
            std::ofstream(path) << "previous export";
            {
                auto writer = AudioFileWriter::create(path, AudioFormat{44100, 2}, type, nullptr);
                ASSERT_TRUE(writer);
                const std::vector<float> samples = signal(10000, 2);
                ASSERT_TRUE(writer->write(samples.data(), 10000));
                const std::vector<std::string> during = entries(dir.path());
                // While writing, the directory holds the old target and exactly one temporary
                // file.
                ASSERT_EQ(during.size(), 2u);
                EXPECT_TRUE(TemporaryFile::isTemporaryName(during[0])) << during[0];
                if (callAbort) {
                    // abort() removes the temporary file at once. After it, write and finish both
                    // fail with a Write error.
                    writer->abort();
                    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"export"});
                    AudioError error;
                    EXPECT_FALSE(writer->write(samples.data(), 10, &error));
                    EXPECT_FALSE(writer->finish(&error));
                    EXPECT_EQ(error.code, AudioError::Code::Write);
                }
            }
            // Without abort, the writer's destruction at the end of the block above must clean up
            // the same way.
            EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"export"});
            EXPECT_EQ(contentOf(path), "previous export");
        }
    }
}

// Formats the writer cannot take and targets that fail are reported with the system's reason,
// and leave nothing that looks like a complete file.
TEST(AudioFileWriter, FailuresAreReportedAndLeaveNothingBehind) {
    TempDir dir;
    const struct {
        const char* what;
        std::string path;
        AudioFormat format;
        AudioFileType type;
        const char* reason;
    } refused[] = {
        {"missing folder",
         dir.file("no-such-folder/out.wav"),
         {44100, 2},
         AudioFileType::Wav,
         "No such file or directory"},
        {"missing folder",
         dir.file("no-such-folder/out.m4a"),
         {44100, 2},
         AudioFileType::M4a,
         "No such file or directory"},
        {"no rate", dir.file("bad.wav"), {0, 2}, AudioFileType::Wav, "unsupported format"},
        {"fractional rate",
         dir.file("bad.wav"),
         {44100.5, 2},
         AudioFileType::Wav,
         "unsupported format"},
        {"twenty AAC channels",
         dir.file("bad.m4a"),
         {48000, 20},
         AudioFileType::M4a,
         "AAC cannot hold this format (48000 Hz, 20 channels)"},
    };
    // Each refusal returns null and reports a Write error with the given path and a description
    // containing the expected reason.
    for (const auto& c : refused) {
        AudioError error;
        EXPECT_EQ(AudioFileWriter::create(c.path, c.format, c.type, &error), nullptr) << c.what;
        EXPECT_EQ(error.code, AudioError::Code::Write) << c.what;
        EXPECT_EQ(error.path, c.path) << c.what;
        EXPECT_NE(error.description.find(c.reason), std::string::npos) << error.description;
    }
    // Neither the open failures nor the rejected formats may create any file in the directory.
    EXPECT_TRUE(entries(dir.path()).empty());

    // A full device fails the write.
    {
        AudioError error;
        auto writer =
            AudioFileWriter::create("/dev/full", AudioFormat{44100, 2}, AudioFileType::Wav, &error);
        ASSERT_TRUE(writer) << error.debugDescription();
        const std::vector<float> samples = signal(441000, 2);
        // Buffering decides whether write or finish hits the error first, so the two are joined
        // and only the combined failure is checked.
        EXPECT_FALSE(writer->write(samples.data(), 441000, &error) && writer->finish(&error));
        EXPECT_EQ(error.path, "/dev/full");
        EXPECT_NE(error.description.find("No space left on device"), std::string::npos)
            << error.description;
    }

    // A file-size limit makes the disk "full" after 1 MiB: the partial file goes at once.
    for (const AudioFileType type : {AudioFileType::Wav, AudioFileType::M4a}) {
        const std::string path = dir.file("big");
        AudioError error;
        auto writer = AudioFileWriter::create(path, AudioFormat{44100, 2}, type, &error);
        ASSERT_TRUE(writer) << error.debugDescription();
        // The limit is set after create, so only the data writes meet it.
        rlimit original{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
        // Ignoring SIGXFSZ makes writing past the limit fail with EFBIG ("File too large") instead
        // of the signal killing the test process.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = original;
        // 1 << 20 bytes = 1 MiB, well under both the WAV and the AAC size.
        limited.rlim_cur = 1 << 20;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        // 60 s: 21 MB as WAV, about 2 MB as AAC.
        const std::vector<float> samples = tones(60 * 44100, AudioFormat{44100, 2});
        const bool wrote =
            writer->write(samples.data(), 60 * 44100, &error) && writer->finish(&error);
        // The limit and handler are restored before any check, so later tests and files are not
        // capped.
        setrlimit(RLIMIT_FSIZE, &original);
        std::signal(SIGXFSZ, previousHandler);

        EXPECT_FALSE(wrote);
        EXPECT_EQ(error.code, AudioError::Code::Write);
        EXPECT_EQ(error.path, path);
        EXPECT_NE(error.description.find("File too large"), std::string::npos) << error.description;
        // Once a write has failed, a later finish also fails.
        EXPECT_FALSE(writer->finish(nullptr));
        // The partial "big" file is already gone, with no temporary file left.
        EXPECT_TRUE(entries(dir.path()).empty()) << "the partial file is removed";
    }
}

/// A pipe whose write end stands in for a target; what reached it is read back after.
class Pipe {
public:
    // O_CLOEXEC keeps both ends out of the programs started through run().
    Pipe() { EXPECT_EQ(::pipe2(m_ends, O_CLOEXEC), 0); }
    ~Pipe() {
        closeWriteEnd();
        ::close(m_ends[0]);
    }
    int writeEnd() const { return m_ends[1]; }
    void closeWriteEnd() {
        // Setting the end to -1 makes closing idempotent, so drain and the destructor can both
        // call this.
        if (m_ends[1] >= 0) {
            ::close(m_ends[1]);
            m_ends[1] = -1;
        }
    }
    /// Everything written, once every write end is closed.
    std::string drain() {
        closeWriteEnd();
        std::string bytes;
        char buffer[65536];
        ssize_t got = 0;
        // read only returns 0 once every descriptor on the write end is closed. A writer or a dup
        // of standard output still holding one would block this loop, so callers release those
        // first.
        while ((got = ::read(m_ends[0], buffer, sizeof buffer)) > 0) {
            bytes.append(buffer, std::size_t(got));
        }
        return bytes;
    }

private:
    int m_ends[2] = {-1, -1};
};

// An M4A is completed by rewriting its start, which a pipe cannot take: refused before anything
// reaches it, and without waiting for a FIFO's reader. A WAV goes through with its sizes "up to
// the end".
TEST(AudioFileWriter, PipesTakeWavWithOpenSizesAndRefuseM4a) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    // Opening a FIFO for writing blocks until a reader appears; create must refuse M4A without
    // opening it that way.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    AudioError error;
    EXPECT_EQ(AudioFileWriter::create(fifo, AudioFormat{44100, 2}, AudioFileType::M4a, &error),
              nullptr);
    EXPECT_NE(error.description.find("an M4A file needs a file it can rewind"), std::string::npos)
        << error.description;

    // Covers a pipe named by path under /dev/fd and the same pipe reached as standard output
    // through "-".
    for (const bool asStandardOutput : {false, true}) {
        Pipe pipe;
        // The real standard output is saved so it can be put back right after create.
        const int savedOutput = ::dup(STDOUT_FILENO);
        std::string path = "/dev/fd/" + std::to_string(pipe.writeEnd());
        if (asStandardOutput) {
            ASSERT_EQ(::dup2(pipe.writeEnd(), STDOUT_FILENO), STDOUT_FILENO);
            path = "-";
        }
        // Clears the previous description so it cannot satisfy this iteration's check.
        error = {};
        auto refused =
            AudioFileWriter::create(path, AudioFormat{44100, 2}, AudioFileType::M4a, &error);
        ::dup2(savedOutput, STDOUT_FILENO);
        ::close(savedOutput);
        EXPECT_EQ(refused, nullptr) << path;
        EXPECT_NE(error.description.find("an M4A file needs a file it can rewind"),
                  std::string::npos)
            << error.description;
        // An empty drain shows the refusal came before any byte was written.
        EXPECT_EQ(pipe.drain(), "") << path << ": nothing was written";
    }

    Pipe pipe;
    const std::vector<float> samples = signal(1000, 2);
    auto writer = AudioFileWriter::create("/dev/fd/" + std::to_string(pipe.writeEnd()),
                                          AudioFormat{44100, 2}, AudioFileType::Wav, &error);
    ASSERT_TRUE(writer) << error.debugDescription();
    ASSERT_TRUE(writer->write(samples.data(), 1000, &error)) << error.debugDescription();
    ASSERT_TRUE(writer->finish(&error)) << error.debugDescription();
    // Dropping the writer closes its descriptor on the pipe; otherwise drain would never see end
    // of file.
    writer.reset();
    const std::string bytes = pipe.drain();
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // Both RIFF and data sizes are 0xFFFFFFFF because the writer cannot seek back to fill them in.
    EXPECT_EQ(u32At(bytes, 4), 0xFFFFFFFFu);
    const std::size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(u32At(bytes, data + 4), 0xFFFFFFFFu);
    // The data runs to the end of the stream: 1000 frames × 2 channels × 4 bytes = 8000 bytes.
    EXPECT_EQ(bytes.size() - (data + 8), samples.size() * sizeof(float));

    const std::string copy = dir.file("from-pipe.wav");
    // The piped bytes are copied into a regular file so AudioFile can open them.
    std::ofstream(copy, std::ios::binary) << bytes;
    auto file = AudioFile::open(copy, &error);
    ASSERT_TRUE(file) << error.debugDescription();
    EXPECT_EQ(test::readAll(*file), samples);
}

// Standard output redirected into a file can be rewound: an M4A goes there, from the offset
// where the output stood, with its index at the end (a descriptor opened only for writing cannot
// read the file back to move it to the front).
TEST(AudioFileWriter, M4aGoesIntoStandardOutputRedirectedToAFile) {
    TempDir dir;
    const std::string path = dir.file("redirected.m4a");
    // Write-only, so the writer can seek in this file but cannot read it back.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Four lead bytes move the output offset to 4, where the M4A must start.
    ASSERT_EQ(::write(fd, "lead", 4), 4);
    const int savedOutput = ::dup(STDOUT_FILENO);
    ASSERT_EQ(::dup2(fd, STDOUT_FILENO), STDOUT_FILENO);
    ::close(fd);
    const AudioFormat format{44100, 2};
    const std::vector<float> samples = tones(44100, format);
    AudioError error;
    auto writer = AudioFileWriter::create("-", format, AudioFileType::M4a, &error);
    const bool wrote =
        writer && writer->write(samples.data(), 44100, &error) && writer->finish(&error);
    // The writer is destroyed before standard output is restored, so its data all reaches the
    // file.
    writer.reset();
    ::dup2(savedOutput, STDOUT_FILENO);
    ::close(savedOutput);
    ASSERT_TRUE(wrote) << error.debugDescription();

    const std::string bytes = contentOf(path);
    ASSERT_EQ(bytes.substr(0, 4), "lead");
    // Boxes are parsed from offset 4; ftyp first and moov last show the index was left at the end.
    const std::vector<std::string> boxes = topLevelBoxes(bytes.substr(4));
    ASSERT_GE(boxes.size(), 3u);
    EXPECT_EQ(boxes.front(), "ftyp");
    EXPECT_EQ(boxes.back(), "moov");
    const std::string copy = dir.file("copy.m4a");
    std::ofstream(copy, std::ios::binary) << bytes.substr(4);
    auto file = AudioFile::open(copy, &error);
    ASSERT_TRUE(file) << error.debugDescription();
    // One second of input, within 1024 frames.
    EXPECT_NEAR(double(file->length()), 44100, 1024);
    const std::vector<float> decoded = test::readAll(*file);
    EXPECT_NEAR(test::rms(decoded, 2, 0), toneLevel(0) / std::sqrt(2.0), 0.01);
}

} // namespace
} // namespace tonewell
