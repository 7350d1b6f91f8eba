#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tonewell {

class AudioFile;

namespace test {

/// A fresh directory under the system temp folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

/// Runs a shell command; its exit status is 0 on success. `output` gets stdout and stderr.
int run(const std::string& command, std::string* output = nullptr);

/// Runs the ffmpeg CLI with `arguments` (inputs, filters, output). Adds a test failure naming the
/// command and its output when it fails, including when ffmpeg is not installed.
bool ffmpeg(const std::string& arguments);

/// Reads `file` to its end in chunks of `chunkFrames`; interleaved samples.
std::vector<float> readAll(AudioFile& file, int64_t chunkFrames = 1000);

/// Share of a channel's energy at `frequency` (Goertzel over the middle of the signal), 0 … 1.
double toneShare(const std::vector<float>& interleaved, int channels, int channel,
                 double sampleRate, double frequency);
/// RMS level of one channel over the middle of the signal.
double rms(const std::vector<float>& interleaved, int channels, int channel);

} // namespace test
} // namespace tonewell
