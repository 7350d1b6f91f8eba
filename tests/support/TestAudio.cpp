/*
 * Supplies audio helpers for tests: it makes sine frames, writes them as WAV, reads any file
 * `AudioFile` opens back as floats, and measures level, peak, decibels and a tone's frequency. It
 * also offers a polling wait that keeps the Qt event loop running and a switch saying whether test
 * services are required. Frames are interleaved throughout: sample c of frame f sits at f *
 * channels + c.
 */
#include "support/TestAudio.h"

#include "platform/audio/file/AudioFile.h"
#include "platform/audio/file/AudioFileWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace tonewell::test {

std::vector<float> sine(AudioFormat format, double seconds, double hz, double amplitude) {
    // Truncates to whole frames: 0.5 s at 44100 Hz gives 22050 frames.
    const auto frames = static_cast<std::size_t>(seconds * format.sampleRate);
    std::vector<float> out(frames * static_cast<std::size_t>(format.channels));
    for (std::size_t f = 0; f < frames; ++f) {
        const auto value = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * hz * double(f) / format.sampleRate));
        for (int c = 0; c < format.channels; ++c)
            out[f * static_cast<std::size_t>(format.channels) + static_cast<std::size_t>(c)] =
                value;
    }
    return out;
}

void writeWav(const QString& path, AudioFormat format, const std::vector<float>& frames) {
    AudioError error;
    auto writer = AudioFileWriter::create(path.toStdString(), format, AudioFileType::Wav, &error);
    // On failure `ASSERT_*` returns from this function, so a failed create skips the write and the
    // finish.
    ASSERT_TRUE(writer) << error.description;
    ASSERT_TRUE(
        writer->write(frames.data(), static_cast<int64_t>(frames.size()) / format.channels, &error))
        << error.description;
    ASSERT_TRUE(writer->finish(&error)) << error.description;
}

std::vector<float> readAll(const QString& path, AudioFormat* format) {
    AudioError error;
    auto file = AudioFile::open(path.toStdString(), &error);
    EXPECT_TRUE(file) << error.description;
    if (!file)
        return {};
    const AudioFormat f = file->processingFormat();
    if (format)
        *format = f;
    // The buffer allows 4096 frames beyond `length()` and is then cut to the frame count `read`
    // returned.
    std::vector<float> out(static_cast<std::size_t>(file->length() + 4096) *
                           static_cast<std::size_t>(f.channels));
    const int64_t got = file->read(out.data(), file->length() + 4096);
    out.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(f.channels));
    return out;
}

std::vector<float> channel(const std::vector<float>& frames, int channels, int index) {
    std::vector<float> out;
    out.reserve(frames.size() / static_cast<std::size_t>(channels));
    // Starts at `index` and steps by the channel count: for stereo, index 1 takes samples 1, 3, 5
    // and so on.
    for (std::size_t i = static_cast<std::size_t>(index); i < frames.size();
         i += static_cast<std::size_t>(channels))
        out.push_back(frames[i]);
    return out;
}

double rms(const float* samples, std::size_t count) {
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    // An empty range gives 0 rather than dividing by zero.
    return count ? std::sqrt(sum / double(count)) : 0.0;
}

double rms(const std::vector<float>& samples) {
    return rms(samples.data(), samples.size());
}

double peak(const std::vector<float>& samples) {
    double p = 0;
    for (float s : samples)
        p = std::max(p, double(std::abs(s)));
    return p;
}

double toDb(double linear) {
    // Levels are floored at 1e-12, so silence reads as -240 dB instead of minus infinity; 0.5
    // gives about -6.02 dB.
    return 20.0 * std::log10(std::max(linear, 1e-12));
}

double toneFrequency(const std::vector<float>& mono, double sampleRate) {
    // The median period between rising zero crossings: a short gap in a recording (a device
    // hiccup under load) moves a count of crossings, not the median.
    std::vector<double> periods;
    double last = -1;
    for (std::size_t i = 1; i < mono.size(); ++i) {
        if (mono[i - 1] < 0 && mono[i] >= 0) {
            // Places the crossing by linear interpolation: with -0.2 then 0.6, it lies at i - 1 +
            // 0.25.
            const double t = double(i - 1) + double(-mono[i - 1]) / double(mono[i] - mono[i - 1]);
            if (last >= 0)
                periods.push_back(t - last);
            last = t;
        }
    }
    // Fewer than two rising crossings give no period and a frequency of 0.
    if (periods.empty())
        return 0;
    // `nth_element` places only the middle element; with an even count this takes the upper of the
    // two middle values, not their mean.
    std::nth_element(periods.begin(),
                     periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2),
                     periods.end());
    // At 44100 Hz a median period of 44.1 frames gives 1000 Hz.
    return sampleRate / periods[periods.size() / 2];
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        // Events run between checks so that queued calls and timers the condition depends on can
        // fire.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    // The condition is checked once more, so a condition that holds right at the timeout still
    // counts.
    return done();
}

bool servicesRequired() {
    // Only the value 1 counts; an unset or non-numeric variable reads as 0.
    return qEnvironmentVariableIntValue("TONEWELL_TEST_SERVICES") == 1;
}

} // namespace tonewell::test
