#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace tonewell {

/// The pictures embedded in the audio file at `path` (its attached picture streams, such as an
/// ID3 cover or an MP4 `covr` atom), as the encoded image bytes they are stored in; empty when
/// there are none or the file cannot be read. Reads the header only.
QList<QByteArray> embeddedPictures(const QString& path);

} // namespace tonewell
