/*
 * Formats an AudioError for the debug log as its code name, its path and its description, with
 * both strings quoted and escaped.
 */
#include "platform/audio/file/AudioError.h"

namespace tonewell {
namespace {

const char* codeName(AudioError::Code code) {
    switch (code) {
    case AudioError::Code::None:
        return "none";
    case AudioError::Code::NotFound:
        return "notFound";
    case AudioError::Code::NotAFile:
        return "notAFile";
    case AudioError::Code::Unreadable:
        return "unreadable";
    case AudioError::Code::NotAudio:
        return "notAudio";
    case AudioError::Code::Unsupported:
        return "unsupported";
    case AudioError::Code::Decode:
        return "decode";
    case AudioError::Code::Write:
        return "write";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

// Quotes and backslashes are escaped, so a path a"b prints as "a\"b" and the closing quote stays
// unambiguous.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + '"';
}

} // namespace

std::string AudioError::debugDescription() const {
    return std::string("AudioError(code: ") + codeName(code) + ", path: " + quoted(path) +
           ", description: " + quoted(description) + ")";
}

} // namespace tonewell
