#pragma once

#include "platform/audio/AudioFormat.h"
#include "support/LogCapture.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace tonewell::test {

/// Interleaved float frames of a sine: `amplitude` linear, the same on every channel.
std::vector<float> sine(AudioFormat format, double seconds, double hz, double amplitude);
/// Writes interleaved float frames as a 32-bit float WAV. Fails the test on error.
void writeWav(const QString& path, AudioFormat format, const std::vector<float>& frames);
/// Reads any audio file (through AudioFile) into interleaved floats.
std::vector<float> readAll(const QString& path, AudioFormat* format = nullptr);
/// One channel's samples.
std::vector<float> channel(const std::vector<float>& frames, int channels, int index);

double rms(const float* samples, std::size_t count);
double rms(const std::vector<float>& samples);
double peak(const std::vector<float>& samples);
double toDb(double linear);
/// Frequency of a steady tone from the median period between its rising zero crossings.
double toneFrequency(const std::vector<float>& mono, double sampleRate);

/// Runs the event loop until `done` holds or `timeoutMs` passes; returns `done()`.
bool waitUntil(const std::function<bool()>& done, int timeoutMs);

/// True under scripts/test, where the test services must be present.
bool servicesRequired();

} // namespace tonewell::test
