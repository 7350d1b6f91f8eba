/*
 * Records rendered audio to a WAV file while pacing renders in real time. open() or start()
 * creates the writer, and start() runs render-then-write on a paced thread. stop() halts that
 * thread, then finishes or drops the writer. m_lastError carries a write failure from the thread
 * to stop().
 */
#include "platform/audio/output/WavFileOutput.h"

#include "platform/audio/file/AudioFileWriter.h"

namespace tonewell {

WavFileOutput::WavFileOutput(std::string path, double sampleRate, int blockFrames)
    : m_path(std::move(path))
    , m_format{sampleRate, 2}
    , m_blockFrames(blockFrames) {
}

WavFileOutput::~WavFileOutput() {
    stop();
}

bool WavFileOutput::open(std::string* error) {
    // Stopping first completes any recording in progress, so a repeated open() finishes the
    // previous file before a new writer takes its place.
    stop();
    return createWriter(error);
}

bool WavFileOutput::start(RenderCallback render, std::string* error) {
    stop();
    // A writer made by open() is kept; stop() resets it after each recording, so a later start()
    // needs a new one here.
    if (!m_writer && !createWriter(error)) {
        return false;
    }
    m_lastError.clear();
    m_render = std::move(render);
    // One interleaved stereo block, reused on every pass: with the default 1024 frames and 2
    // channels that is 2048 floats.
    m_block.assign(static_cast<size_t>(m_blockFrames) * m_format.channels, 0.0f);
    m_started = true;
    // The file write sits on the paced thread after the render: a slow disk only delays the
    // next block, as a late device would.
    m_thread.start(m_format.sampleRate, m_blockFrames, [this] {
        m_render(m_block.data(), m_blockFrames);
        AudioError writeError;
        if (!m_writer->write(m_block.data(), m_blockFrames, &writeError)) {
            m_lastError = writeError.description;
            reportFailure(m_lastError);
            // Returning false ends the paced thread, which is why isRunning() turns false after a
            // failed write.
            return false;
        }
        return true;
    });
    return true;
}

void WavFileOutput::stop() {
    // The thread stops before the render callback and the writer it uses are released.
    m_thread.stop();
    m_render = nullptr;
    if (!m_started) {
        return;
    }
    m_started = false;
    // After a failed write the file is not completed; the writer is dropped instead.
    if (m_lastError.empty()) {
        AudioError finishError;
        if (!m_writer->finish(&finishError)) {
            m_lastError = finishError.description;
        }
    }
    // An unfinished writer removes its partial file.
    m_writer.reset();
}

bool WavFileOutput::createWriter(std::string* error) {
    AudioError createError;
    m_writer = AudioFileWriter::create(m_path, m_format, AudioFileType::Wav, &createError);
    if (!m_writer) {
        if (error) {
            *error = createError.description.empty()
                         ? "Could not create the WAV file " + m_path + "."
                         : createError.description;
        }
        return false;
    }
    return true;
}

} // namespace tonewell
