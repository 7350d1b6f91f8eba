#include "platform/audio/output/WavFileOutput.h"

#include "platform/audio/file/WavWriter.h"

namespace tonewell {

WavFileOutput::WavFileOutput(std::string path, double sampleRate, int blockFrames)
    : path_(std::move(path))
    , format_{sampleRate, 2}
    , blockFrames_(blockFrames) {
}

WavFileOutput::~WavFileOutput() {
    stop();
}

bool WavFileOutput::open(std::string* error) {
    stop();
    return createWriter(error);
}

bool WavFileOutput::start(RenderCallback render, std::string* error) {
    stop();
    if (!writer_ && !createWriter(error)) {
        return false;
    }
    lastError_.clear();
    render_ = std::move(render);
    block_.assign(static_cast<size_t>(blockFrames_) * format_.channels, 0.0f);
    started_ = true;
    // The file write sits on the paced thread after the render: a slow disk only delays the
    // next block, as a late device would.
    thread_.start(format_.sampleRate, blockFrames_, [this] {
        render_(block_.data(), blockFrames_);
        AudioError writeError;
        if (!writer_->write(block_.data(), blockFrames_, &writeError)) {
            lastError_ = writeError.description;
            reportFailure(lastError_);
            return false;
        }
        return true;
    });
    return true;
}

void WavFileOutput::stop() {
    thread_.stop();
    render_ = nullptr;
    if (!started_) {
        return;
    }
    started_ = false;
    if (lastError_.empty()) {
        AudioError finishError;
        if (!writer_->finish(&finishError)) {
            lastError_ = finishError.description;
        }
    }
    // An unfinished writer removes its partial file.
    writer_.reset();
}

bool WavFileOutput::createWriter(std::string* error) {
    AudioError createError;
    writer_ = WavWriter::create(path_, format_, &createError);
    if (!writer_) {
        if (error) {
            *error = createError.description.empty()
                         ? "Could not create the WAV file " + path_ + "."
                         : createError.description;
        }
        return false;
    }
    return true;
}

} // namespace tonewell
