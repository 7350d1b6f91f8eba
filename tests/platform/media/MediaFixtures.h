#pragma once

#include <QString>

namespace tonewell::test {

/// Encodes a short tone with ffmpeg into `path`; the format follows the extension (mp3, flac,
/// m4a, ogg). Fails the test when ffmpeg cannot.
void writeTone(const QString& path, double seconds = 0.5);
/// Sets the tags with TagLib.
void tagFile(const QString& path, const QString& title, const QString& artist, const QString& album,
             int track = 0);
/// Encrypts nothing but marks the first audio sample entry of an .m4a as encrypted ("enca"),
/// which is what makes a song protected.
void markSampleEntryEncrypted(const QString& path);
/// Writes `text` to `path`.
void writeText(const QString& path, const QByteArray& text);

} // namespace tonewell::test
