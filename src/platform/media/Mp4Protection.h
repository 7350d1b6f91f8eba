#pragma once

#include <QString>

namespace tonewell {

/// Whether the MPEG-4 file at `path` holds a track whose sample entry is encrypted ("enca",
/// "encv", "drms"): such audio cannot be decoded without the seller's keys. Reads only box
/// headers; false for anything that is not an MPEG-4 file or cannot be read.
bool hasEncryptedSampleEntry(const QString& path);

} // namespace tonewell
