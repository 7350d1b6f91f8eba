/*
 * Generates audio with FFmpeg in many containers and codecs, opens each through AudioFile and
 * checks its format, length, level and seeking. A sequential read of the whole file serves as the
 * reference. Lossless files must seek to exactly the same samples, and lossy files must land
 * within a millisecond and match up to codec noise. forEachSeek drives seek and then read across a
 * fixed list of targets, and bestAlignment measures how far a lossy read lies from the reference.
 */
#include "AudioFixtures.h"
#include "platform/audio/file/AudioFile.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

using test::TempDir;

// 1.5 s is 66150 frames at 44100 Hz and 12000 frames at 8000 Hz.
constexpr double kSeconds = 1.5;
/// Each channel carries its own tone, so swapped or mixed channels show.
constexpr double kToneHz[] = {440, 1000};
// FFmpeg's sine source has a default amplitude of 1/8, so the volume=4 below gives this 0.5.
constexpr double kAmplitude = 0.5;

/// Lossy codecs may add about two codec frames of delay or padding.
constexpr int64_t kLossyLengthSlack = 2048;

// One encoding to produce: the target file, the FFmpeg codec options, and the rate, channel count
// and lossiness that set the expected format and length slack.
struct Encoding {
    const char* file;
    const char* ffmpegOptions;
    int sampleRate;
    int channels;
    bool lossy;
};

// An empty option string leaves the codec to FFmpeg's default for the file extension.
const Encoding kEncodings[] = {
    {"tone.mp3", "-c:a libmp3lame", 44100, 2, true},
    {"tone-aac.m4a", "-c:a aac", 44100, 2, true},
    {"tone-alac.m4a", "-c:a alac", 44100, 2, false},
    {"tone.aiff", "", 44100, 2, false},
    {"tone.wav", "-c:a pcm_s16le", 44100, 2, false},
    {"tone-f32.wav", "-c:a pcm_f32le", 44100, 2, false},
    {"tone-f64.wav", "-c:a pcm_f64le", 44100, 2, false},
    {"tone.flac", "-c:a flac", 44100, 2, false},
    {"tone-24.flac", "-c:a flac -sample_fmt s32", 44100, 2, false},
    {"tone.aac", "-c:a aac -f adts", 44100, 2, true},
    {"tone.ac3", "-c:a ac3", 44100, 2, true},
    {"tone.au", "", 44100, 2, false},
    {"mono8k-u8.wav", "-ac 1 -ar 8000 -c:a pcm_u8", 8000, 1, false},
    {"mono8k.mp3", "-ac 1 -ar 8000 -c:a libmp3lame", 8000, 1, true},
};

TEST(AudioFileFormats, everyFormatDecodesItsTonesAtTheRightLengthAndLevel) {
    TempDir dir;
    // amerge puts the 440 Hz tone on the left and the 1000 Hz tone on the right, in the order of
    // kToneHz.
    const std::string source = dir.file("source.wav");
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1.5 "
                             "-f lavfi -i sine=frequency=1000:sample_rate=44100:duration=1.5 "
                             "-filter_complex '[0][1]amerge=inputs=2,volume=4' -c:a pcm_f32le " +
                             source));

    for (const Encoding& encoding : kEncodings) {
        SCOPED_TRACE(encoding.file);
        const std::string path = dir.file(encoding.file);
        // A mono encoding keeps the left tone alone.
        const std::string input =
            encoding.channels == 1 ? "-i " + source + " -af 'pan=mono|c0=c0'" : "-i " + source;
        ASSERT_TRUE(test::ffmpeg(input + " " + encoding.ffmpegOptions + " " + path));

        AudioError error;
        auto file = AudioFile::open(path, &error);
        ASSERT_TRUE(file) << error.debugDescription();
        EXPECT_FALSE(error);
        EXPECT_EQ(file->path(), path);
        EXPECT_EQ(file->processingFormat(),
                  (AudioFormat{double(encoding.sampleRate), encoding.channels}));

        // Lossless files must hold exactly this many frames; lossy ones may differ by up to
        // kLossyLengthSlack.
        const auto expected = int64_t(std::llround(kSeconds * encoding.sampleRate));
        const int64_t slack = encoding.lossy ? kLossyLengthSlack : 0;
        EXPECT_NEAR(double(file->length()), double(expected), double(slack));

        const std::vector<float> samples = test::readAll(*file, 1000);
        EXPECT_EQ(int64_t(samples.size()) / encoding.channels, file->length())
            << "sequential reads deliver exactly length() frames";
        // Room for one frame of up to two channels; a read past the end must return 0.
        float after[2];
        EXPECT_EQ(file->read(after, 1), 0);

        for (int channel = 0; channel < encoding.channels; ++channel) {
            SCOPED_TRACE("channel " + std::to_string(channel));
            EXPECT_GT(test::toneShare(samples, encoding.channels, channel, encoding.sampleRate,
                                      kToneHz[channel]),
                      0.97);
            const double level = test::rms(samples, encoding.channels, channel);
            // A sine of amplitude 0.5 has an RMS of 0.5/√2 ≈ 0.354, and each channel must match it
            // within ±0.5 dB.
            EXPECT_NEAR(20 * std::log10(level / (kAmplitude / std::sqrt(2.0))), 0.0, 0.5);
        }
    }
}

/// A sweep never repeats, so a misplaced seek cannot line up by accident.
constexpr const char* kSweep =
    "-f lavfi -i aevalsrc='0.5*sin(2*PI*(200*t+100*t*t))|0.5*sin(2*PI*(300*t+50*t*t))"
    ":s=44100:d=10'";

/// Seeks back and forth across frame and packet boundaries and to both ends.
const int64_t kSeekTargets[] = {200000, 1, 4608, 4607, 300000, 300100, 0, 441000 - 300, 33333};
// The target 441000 - 300 lies 300 frames from the end, so that read is cut to 300 frames instead
// of 4096.
constexpr int64_t kSeekReadFrames = 4096;

// A file name and the FFmpeg options that encode the sweep into it.
struct SeekCase {
    const char* file;
    const char* ffmpegOptions;
};

/// Reads kSeekReadFrames after seeking to each target, paired with the sequential samples there.
void forEachSeek(AudioFile& file, const std::vector<float>& sequential,
                 const std::function<void(int64_t target, const std::vector<float>& got)>& check) {
    const int channels = file.processingFormat().channels;
    for (const int64_t target : kSeekTargets) {
        SCOPED_TRACE("target " + std::to_string(target));
        // A failing ASSERT here returns from forEachSeek only, which skips the remaining targets
        // for this file.
        ASSERT_TRUE(file.seek(target));
        std::vector<float> got(std::size_t(kSeekReadFrames * channels));
        // The read is clamped at the end of the file: a target 300 frames before the end expects
        // 300, not 4096.
        const int64_t wanted = std::min(kSeekReadFrames, file.length() - target);
        ASSERT_EQ(file.read(got.data(), kSeekReadFrames), wanted);
        got.resize(std::size_t(wanted * channels));
        // Guards the slice of the sequential samples that the check will compare against.
        ASSERT_LE((target + wanted) * channels, int64_t(sequential.size()));
        check(target, got);
    }
}

TEST(AudioFileSeek, losslessSeekLandsOnTheExactFrame) {
    const SeekCase cases[] = {
        {"sweep.flac", "-c:a flac"},
        {"sweep.wav", "-c:a pcm_s16le"},
        {"sweep.aiff", ""},
        {"sweep.au", ""},
        {"sweep-alac.m4a", "-c:a alac"},
    };
    TempDir dir;
    for (const SeekCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        // The sweep is 10 s at 44100 Hz, 441000 frames; from the phase derivatives 200 + 200t and
        // 300 + 100t, its left channel rises from 200 to 2200 Hz and its right from 300 to 1300
        // Hz.
        ASSERT_TRUE(test::ffmpeg(std::string(kSweep) + " " + c.ffmpegOptions + " " + path));
        auto file = AudioFile::open(path, nullptr);
        ASSERT_TRUE(file);
        ASSERT_EQ(file->length(), 441000);
        const std::vector<float> sequential = test::readAll(*file, 777);
        ASSERT_EQ(int64_t(sequential.size()), 441000 * 2);

        forEachSeek(*file, sequential, [&](int64_t target, const std::vector<float>& got) {
            // Stereo, so frame target starts at sample target*2; the seek result must match the
            // sequential samples bit for bit.
            const std::vector<float> expected(sequential.begin() + target * 2,
                                              sequential.begin() + target * 2 +
                                                  int64_t(got.size()));
            EXPECT_EQ(got, expected);
        });
    }
}

/// The offset in frames (within ±maxLag) at which `got` best matches the sequential samples at
/// `target`, and the remaining RMS difference there relative to the signal.
std::pair<int64_t, double> bestAlignment(const std::vector<float>& sequential, int64_t target,
                                         const std::vector<float>& got, int64_t maxLag) {
    // Assumes stereo, two samples per frame.
    const int64_t frames = int64_t(got.size()) / 2;
    int64_t bestLag = 0;
    double bestError = INFINITY;
    double energy = 0;
    for (int64_t lag = -maxLag; lag <= maxLag; ++lag) {
        const int64_t start = target + lag;
        // Lags that would start before the file or run past the sequential samples are skipped.
        if (start < 0 || (start + frames) * 2 > int64_t(sequential.size())) {
            continue;
        }
        double error = 0;
        double signal = 0;
        for (int64_t i = 0; i < frames * 2; ++i) {
            const double d = got[std::size_t(i)] - sequential[std::size_t(start * 2 + i)];
            error += d * d;
            // The energy is that of got alone, so it is the same at every lag; the result is the
            // RMS difference relative to it.
            signal += double(got[std::size_t(i)]) * got[std::size_t(i)];
        }
        if (error < bestError) {
            bestError = error;
            bestLag = lag;
            energy = signal;
        }
    }
    // If no lag fits, or got is silent, the relative error is infinite and the check fails.
    return {bestLag, energy > 0 ? std::sqrt(bestError / energy) : INFINITY};
}

TEST(AudioFileSeek, lossySeekAlignsWithSequentialDecoding) {
    // The second MP3 is written without a Xing header, so its length and seeking cannot rely on
    // that header.
    const SeekCase cases[] = {
        {"sweep.mp3", "-c:a libmp3lame"}, {"sweep-noxing.mp3", "-c:a libmp3lame -write_xing 0"},
        {"sweep-aac.m4a", "-c:a aac"},    {"sweep.aac", "-c:a aac -f adts"},
        {"sweep.ac3", "-c:a ac3"},
    };
    // Within a millisecond, and the same samples there up to the codec's own noise.
    constexpr int64_t kMaxLag = 44;
    constexpr double kMaxRelativeError = 0.05;
    TempDir dir;
    for (const SeekCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        ASSERT_TRUE(test::ffmpeg(std::string(kSweep) + " " + c.ffmpegOptions + " " + path));
        auto file = AudioFile::open(path, nullptr);
        ASSERT_TRUE(file);
        EXPECT_NEAR(double(file->length()), 441000.0, double(kLossyLengthSlack));
        const std::vector<float> sequential = test::readAll(*file, 777);
        ASSERT_EQ(int64_t(sequential.size()) / 2, file->length());

        forEachSeek(*file, sequential, [&](int64_t target, const std::vector<float>& got) {
            // Searches ±441 frames (10 ms), so an offset beyond kMaxLag, 44 frames or 1 ms at
            // 44100 Hz, is still measured and reported rather than missed.
            const auto [lag, error] = bestAlignment(sequential, target, got, 441);
            EXPECT_LE(std::abs(lag), kMaxLag);
            EXPECT_LT(error, kMaxRelativeError);
        });
    }
}

TEST(AudioFileSeek, seekOutsideTheFileIsRefusedAndSeekToTheEndReadsNothing) {
    TempDir dir;
    const std::string path = dir.file("short.flac");
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i sine=duration=0.5:sample_rate=44100 " + path));
    auto file = AudioFile::open(path, nullptr);
    ASSERT_TRUE(file);
    // 0.5 s at 44100 Hz is 22050 frames, so valid seek targets run from 0 to 22050.
    ASSERT_EQ(file->length(), 22050);
    EXPECT_FALSE(file->seek(-1));
    EXPECT_FALSE(file->seek(22051));
    // Seeking to the very end is allowed and leaves nothing to read.
    ASSERT_TRUE(file->seek(22050));
    float frame[1];
    EXPECT_EQ(file->read(frame, 1), 0);
    // One frame before the end yields exactly that frame, and then nothing.
    ASSERT_TRUE(file->seek(22049));
    EXPECT_EQ(file->read(frame, 1), 1);
    EXPECT_EQ(file->read(frame, 1), 0);
}

} // namespace
} // namespace tonewell
