/*
 * Shared test helpers. TempDir gives each test a freshly made directory that is deleted with its
 * contents. run executes a shell command and returns its exit status along with merged output, and
 * ffmpeg builds on it to report failures as test failures. readAll decodes an AudioFile to the
 * end, and toneShare and rms measure one channel of the result. Both measurements use only the
 * middle 80% of the frames, chosen by middle().
 */
#include "AudioFixtures.h"

#include "platform/audio/file/AudioFile.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <sys/wait.h>

namespace tonewell::test {
namespace {

/// The middle of a signal, away from fades and codec edges.
struct Span {
    std::size_t begin;
    std::size_t end;
};

// Trims a tenth from each end: for 1000 frames the span is [100, 900).
Span middle(std::size_t frames) {
    return {frames / 10, frames - frames / 10};
}

} // namespace

TempDir::TempDir() {
    std::random_device seed;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        m_path = base / ("tonewell-audiofile-" + std::to_string(seed()));
        // create_directory returns false when the name already exists, so the loop draws new
        // random names until one is fresh.
        if (std::filesystem::create_directory(m_path)) {
            break;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(m_path, ec);
}

int run(const std::string& command, std::string* output) {
    // Appending 2>&1 sends the command's error output into the same captured text.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        return -1;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        if (output) {
            output->append(buffer, n);
        }
    }
    const int status = ::pclose(pipe);
    // Returns -1 when the command did not exit normally, for example when a signal killed it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ffmpeg(const std::string& arguments) {
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments;
    std::string output;
    const int status = run(command, &output);
    // ffmpeg -version is only run after a failure, to tell a missing tool apart from a failing
    // command.
    if (status != 0 && run("ffmpeg -version") != 0) {
        ADD_FAILURE() << "The ffmpeg command-line tool is required to generate test audio and "
                         "was not found";
        return false;
    }
    if (status != 0) {
        ADD_FAILURE() << "ffmpeg failed (" << status << "): " << command << "\n" << output;
        return false;
    }
    return true;
}

std::vector<float> readAll(AudioFile& file, int64_t chunkFrames) {
    const int channels = file.processingFormat().channels;
    std::vector<float> samples;
    std::vector<float> chunk(std::size_t(chunkFrames * channels));
    for (;;) {
        const int64_t got = file.read(chunk.data(), chunkFrames);
        if (got <= 0) {
            break;
        }
        // Only got·channels samples are kept, so a short final chunk adds no stale samples.
        samples.insert(samples.end(), chunk.begin(), chunk.begin() + got * channels);
    }
    return samples;
}

double toneShare(const std::vector<float>& interleaved, int channels, int channel,
                 double sampleRate, double frequency) {
    const Span span = middle(interleaved.size() / channels);
    const double w = 2 * std::numbers::pi * frequency / sampleRate;
    double s1 = 0;
    double s2 = 0;
    double energy = 0;
    for (std::size_t i = span.begin; i < span.end; ++i) {
        const double x = interleaved[i * channels + channel];
        // Goertzel recurrence at angular step w; after the loop, power is |X|² at the tone's
        // frequency.
        const double s = x + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
        energy += x * x;
    }
    const double n = double(span.end - span.begin);
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    // A sine of amplitude A gives |X|^2 = (A n / 2)^2 and energy A^2 n / 2.
    return energy > 0 ? power * 2 / (n * energy) : 0;
}

double rms(const std::vector<float>& interleaved, int channels, int channel) {
    const Span span = middle(interleaved.size() / channels);
    double sum = 0;
    for (std::size_t i = span.begin; i < span.end; ++i) {
        const double x = interleaved[i * channels + channel];
        sum += x * x;
    }
    // An empty span (fewer than one frame) gives 0.
    return span.end > span.begin ? std::sqrt(sum / double(span.end - span.begin)) : 0;
}

} // namespace tonewell::test
