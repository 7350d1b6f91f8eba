#include "platform/audio/output/NullOutput.h"

namespace tonewell {

NullOutput::NullOutput(double sampleRate, int blockFrames)
    : format_{sampleRate, 2}
    , blockFrames_(blockFrames) {
}

NullOutput::~NullOutput() {
    stop();
}

bool NullOutput::open(std::string* /*error*/) {
    return true;
}

bool NullOutput::start(RenderCallback render, std::string* /*error*/) {
    stop();
    render_ = std::move(render);
    block_.assign(static_cast<size_t>(blockFrames_) * format_.channels, 0.0f);
    thread_.start(format_.sampleRate, blockFrames_, [this] {
        render_(block_.data(), blockFrames_);
        return true;
    });
    return true;
}

void NullOutput::stop() {
    thread_.stop();
    render_ = nullptr;
}

} // namespace tonewell
