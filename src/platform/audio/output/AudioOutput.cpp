/*
 * Turns an output name into an opened backend: "pulse" and "null" build that backend, "wav:" plus
 * a path builds a file output, an empty name tries PulseAudio and falls back to the null output,
 * and any other name is refused with a message listing the choices.
 */
#include "platform/audio/output/AudioOutput.h"

#include "platform/audio/output/NullOutput.h"
#include "platform/audio/output/PulseOutput.h"
#include "platform/audio/output/WavFileOutput.h"

#include <string_view>

namespace tonewell {

namespace {

constexpr std::string_view kWavPrefix = "wav:";

void setText(std::string* target, std::string text) {
    if (target) {
        *target = std::move(text);
    }
}

// A backend whose open() fails is destroyed here and null is returned; open() gets `error` to fill
// with its own message.
std::unique_ptr<AudioOutput> opened(std::unique_ptr<AudioOutput> output, std::string* error) {
    if (!output->open(error)) {
        return nullptr;
    }
    return output;
}

} // namespace

std::unique_ptr<AudioOutput> createAudioOutput(const std::string& name, std::string* notice,
                                               std::string* error) {
    if (name == "pulse") {
        return opened(std::make_unique<PulseOutput>(), error);
    }
    if (name == "null") {
        return opened(std::make_unique<NullOutput>(), error);
    }
    if (name.starts_with(kWavPrefix)) {
        const std::string path = name.substr(kWavPrefix.size());
        if (path.empty()) {
            setText(error, "The wav output needs a file: wav:PATH");
            return nullptr;
        }
        return opened(std::make_unique<WavFileOutput>(path), error);
    }
    // The PulseAudio failure goes to `notice`, not `error`, because the fallback still succeeds.
    // Its trailing period is cut since it ends up inside parentheses: "Could not create the
    // PulseAudio main loop." becomes "(Could not create the PulseAudio main loop)".
    if (name.empty()) {
        std::string reason;
        auto pulse = std::make_unique<PulseOutput>();
        if (pulse->open(&reason)) {
            return pulse;
        }
        if (reason.ends_with('.')) {
            reason.pop_back();
        }
        setText(notice, "No sound server answered (" + reason + "); playing on the null output.");
        return opened(std::make_unique<NullOutput>(), error);
    }
    setText(error, "Unknown audio output '" + name + "' (use pulse, null or wav:PATH)");
    return nullptr;
}

} // namespace tonewell
