/*
 * Computes the trimmer's waveform levels for one file. It opens the file and sizes a decibel
 * reducer so the track's interleaved samples split into about `count` columns. It then streams
 * 16-bit samples from the reader into the reducer and returns the columns.
 */
#include "engine/WaveformAnalyzer.h"

#include "engine/EngineLog.h"
#include "engine/WaveformReducer.h"
#include "engine/WaveformSampleReader.h"
#include "platform/audio/file/AudioFile.h"

namespace tonewell {
namespace {

/// The largest positive 16-bit sample: 0 dB for the trimmer's waveform.
constexpr float kReference = 32767.0f;

void logFailure() {
    qCWarning(lcEngine) << "ERROR: reading waveform audio data has failed";
}

} // namespace

std::vector<float> WaveformAnalyzer::values(int count, const std::atomic<bool>* cancelled) const {
    if (count <= 0) {
        return {};
    }
    std::unique_ptr<AudioFile> file = AudioFile::open(m_path, nullptr);
    if (!file) {
        logFailure();
        return {};
    }
    // Interleaved samples over all channels. Example: 1000 stereo frames with count 300 give 2000
    // / 300 = 6 per column, which makes 333 full columns plus one of 2 samples.
    const int64_t total = file->length() * file->processingFormat().channels;
    WaveformReducer reducer(total / count, {m_noiseFloor, kReference});
    WaveformSampleReader reader(*file);
    const WaveformSampleReader::Result result = reader.read(
        0, file->length(),
        [&reducer](const int16_t* samples, std::size_t n) { reducer.add(samples, n); }, cancelled);
    if (result.status == WaveformSampleReader::Status::Failed) {
        logFailure();
        return {};
    }
    // A cancelled read returns nothing without logging.
    if (result.status == WaveformSampleReader::Status::Cancelled) {
        return {};
    }
    reducer.finish();
    return reducer.takeColumns();
}

} // namespace tonewell
