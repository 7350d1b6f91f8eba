#pragma once

#include <string>

namespace tonewell {

/// Why an audio file could not be opened, read or written.
struct AudioError {
    enum class Code { None, NotFound, NotAFile, Unreadable, NotAudio, Unsupported, Decode, Write };

    Code code = Code::None;
    std::string path;
    std::string description; ///< one sentence a user can read, naming the cause

    explicit operator bool() const { return code != Code::None; }
    /// The error "itself" as the debug log prints it: code name, path and description.
    std::string debugDescription() const;
};

} // namespace tonewell
