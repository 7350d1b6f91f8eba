#pragma once

#include <QByteArray>
#include <QString>
#include <string>

namespace tonewell::FileName {

// A Linux file name is any string of bytes; QString holds Unicode. Valid UTF-8 decodes as usual;
// each byte that is not part of valid UTF-8 decodes to the lone surrogate U+DC80 … U+DCFF and
// encodes back to itself, so every name survives the round trip through QString (QUrl keeps
// such strings too). QFile::encodeName/decodeName turn those bytes into U+FFFD, losing the
// name: paths from the command line, the folders and the store go through these instead.

/// The bytes of `path` for the file system.
QByteArray encode(const QString& path);
/// `encode` as the std::string the platform layer takes.
std::string encodeToStd(const QString& path);
/// The path the bytes `name` spell.
QString decode(const QByteArray& name);
QString decode(const std::string& name);
/// `path` made absolute against the working folder, with "." and ".." steps taken out
/// (QFileInfo::absoluteFilePath loses what `decode` escaped).
QString absolutePath(const QString& path);

} // namespace tonewell::FileName
