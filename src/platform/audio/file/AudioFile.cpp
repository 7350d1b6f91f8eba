/*
 * Opens an audio file for decoding. The path is first checked with the file system, so a missing,
 * unreadable, non-regular or empty file gets its own error before FFmpeg probes it; otherwise the
 * FFmpeg reader is returned, or the error it reports.
 */
#include "platform/audio/file/AudioFile.h"

#include "platform/audio/file/FFmpegAudioFile.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace tonewell {
namespace {

using Code = AudioError::Code;

/// What the file system can tell before a decoder looks at the file.
AudioError checkFile(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Checked before `ec`, so a missing or empty path is reported as NotFound rather than
    // Unreadable.
    if (status.type() == fs::file_type::not_found || path.empty()) {
        return {Code::NotFound, path, "No such file: " + path};
    }
    if (ec) {
        return {Code::Unreadable, path, "Cannot read " + path + ": " + ec.message()};
    }
    if (status.type() == fs::file_type::directory) {
        return {Code::NotAFile, path, path + " is a folder, not a file"};
    }
    if (status.type() != fs::file_type::regular) {
        return {Code::NotAFile, path, path + " is not a regular file"};
    }
    if (::access(path.c_str(), R_OK) != 0) {
        return {Code::Unreadable, path,
                "Cannot read " + path + ": " + std::generic_category().message(errno)};
    }
    const auto size = fs::file_size(path, ec);
    // A size that cannot be read is not an error here; only a known size of 0 is.
    if (!ec && size == 0) {
        return {Code::NotAudio, path, path + " is empty"};
    }
    return {};
}

} // namespace

std::unique_ptr<AudioFile> AudioFile::open(const std::string& path, AudioError* error) {
    AudioError failure = checkFile(path);
    if (!failure) {
        // FFmpeg is only tried when the file-system checks passed, and its error replaces the
        // empty one.
        if (auto file = FFmpegAudioFile::open(path, &failure)) {
            return file;
        }
    }
    if (error) {
        *error = std::move(failure);
    }
    return nullptr;
}

} // namespace tonewell
