#pragma once

#include <QString>
#include <optional>

namespace tonewell {

/// What the scan keeps of one audio file's tags.
struct FileTags {
    QString title; ///< the file's name without its extension when the tags have none
    QString artist;
    QString album;
    QString storeId; ///< "0" when there is none
    int trackNumber = 0;
    double duration = 0; ///< seconds
    bool isProtected = false;
};

/// Reads tags with TagLib. Values longer than a title could sensibly be are cut short.
/// Returns none with `reason` when the file is not audio TagLib can read.
std::optional<FileTags> readFileTags(const QString& path, QString* reason);

/// Whether a file name looks like audio the library takes.
bool isAudioFileName(const QString& fileName);

} // namespace tonewell
