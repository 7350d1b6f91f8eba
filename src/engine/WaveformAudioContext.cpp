/*
 * Opens a file once for waveform drawing and keeps its path, processing format and frame count for
 * later renders. load opens the decoder and, on failure, logs why and fills the caller's error.
 * The opened decoder is parked and handed to the first openReader call, while later callers each
 * open a new one. A mutex guards the handoff so that only one caller takes the parked decoder.
 */
#include "engine/WaveformAudioContext.h"

#include "engine/EngineLog.h"
#include "platform/audio/file/AudioFile.h"
#include "platform/files/FileName.h"

namespace tonewell {
namespace {

/// A container that opens but holds no audio stream has no track to read; every other failure
/// is the file's own.
bool lacksAudioTrack(const AudioError& error) {
    // rfind at position 0 tests that the description starts with the text.
    return error.code == AudioError::Code::NotAudio &&
           error.description.rfind("No audio stream", 0) == 0;
}

} // namespace

// Members initialise in declaration order and m_unused comes last, so the format and length are
// read from `file` before it is moved.
WaveformAudioContext::WaveformAudioContext(std::string path, std::unique_ptr<AudioFile> file)
    : m_path(std::move(path))
    , m_format(file->processingFormat())
    , m_totalSamples(file->length())
    , m_unused(std::move(file)) {
}

WaveformAudioContext::~WaveformAudioContext() = default;

std::shared_ptr<WaveformAudioContext> WaveformAudioContext::load(const std::string& path,
                                                                 AudioError* failure) {
    AudioError error;
    // Hands the error to the caller only when an out parameter was given, and yields the null
    // result.
    const auto fail = [&] {
        if (failure) {
            *failure = std::move(error);
        }
        return nullptr;
    };
    // An empty path fails at once with NotFound, without trying to open it.
    if (path.empty()) {
        qCWarning(lcEngine) << "FDWaveformView received nil audioURL";
        error = {AudioError::Code::NotFound, path, "No file given"};
        return fail();
    }
    std::unique_ptr<AudioFile> file = AudioFile::open(path, &error);
    if (!file) {
        // The cause is logged first, then the decoded path.
        if (lacksAudioTrack(error)) {
            qCWarning(lcEngine) << "FDWaveformView failed to load AVAssetTrack";
        } else {
            qCWarning(lcEngine).noquote()
                << QStringLiteral("FDWaveformView could not load asset: ") +
                       QString::fromStdString(error.debugDescription());
        }
        qCWarning(lcEngine).noquote()
            << QStringLiteral("FDWaveformView failed to load URL: ") + FileName::decode(path);
        return fail();
    }
    // The constructor is private, so load uses new; std::make_shared could not reach it.
    return std::shared_ptr<WaveformAudioContext>(new WaveformAudioContext(path, std::move(file)));
}

std::unique_ptr<AudioFile> WaveformAudioContext::openReader(AudioError* error) {
    {
        std::lock_guard lock(m_mutex);
        // Moving out leaves m_unused null, so every later caller opens a fresh decoder.
        if (m_unused) {
            return std::move(m_unused);
        }
    }
    // The open happens outside the lock, so concurrent readers do not wait on each other's open.
    return AudioFile::open(m_path, error);
}

} // namespace tonewell
