/*
 * Reads one audio file's tags with TagLib into FileTags, and tells from a name's extension whether
 * a file is audio the library takes. Every text value passes through oneLine, which trims it, cuts
 * it and turns control characters into spaces. readFileTags falls back to the file name for a
 * missing title and to "0" for a missing store id. It marks a file protected only when its name
 * has an MP4 extension and hasEncryptedSampleEntry finds an encrypted entry.
 */
#include "platform/media/TagReader.h"

#include "platform/media/Mp4Protection.h"

#include <QFile>
#include <QFileInfo>
#include <taglib/fileref.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/tpropertymap.h>

namespace tonewell {

namespace {

/// Longer tag values (a 100 KB "title") are cut here: no screen shows more.
constexpr int kMaxTagChars = 512;

/// Control characters (a newline in a title or a file name) would break every one-line view.
QString oneLine(QString text) {
    // Trimming comes before the cut, so surrounding spaces do not use up the 512 characters.
    text = text.trimmed();
    if (text.size() > kMaxTagChars)
        text.truncate(kMaxTagChars);
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    return text;
}

QString fromTag(const TagLib::String& value) {
    // to8Bit(true) gives UTF-8, which fromStdString reads back as UTF-8.
    return oneLine(QString::fromStdString(value.to8Bit(true)));
}

bool isMp4Name(const QString& name) {
    for (const char* ext : {".m4a", ".m4p", ".m4b", ".mp4"})
        if (name.endsWith(QLatin1String(ext), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

bool isAudioFileName(const QString& fileName) {
    static const char* const extensions[] = {".mp3", ".flac", ".m4a",  ".m4p", ".m4b", ".mp4",
                                             ".ogg", ".oga",  ".opus", ".wav", ".aif", ".aiff",
                                             ".aac", ".wma",  ".ape",  ".wv"};
    for (const char* ext : extensions)
        if (fileName.endsWith(QLatin1String(ext), Qt::CaseInsensitive))
            return true;
    return false;
}

std::optional<FileTags> readFileTags(const QString& path, QString* reason) {
    const QByteArray encoded = QFile::encodeName(path);
    TagLib::FileRef file(encoded.constData(), true, TagLib::AudioProperties::Fast);
    if (file.isNull() || !file.file()->isValid()) {
        if (reason)
            *reason = QStringLiteral("not audio that can be read");
        return std::nullopt;
    }
    FileTags tags;
    if (const TagLib::Tag* tag = file.tag()) {
        tags.title = fromTag(tag->title());
        tags.artist = fromTag(tag->artist());
        tags.album = fromTag(tag->album());
        // The track is capped at 1000000 before the cast, so a huge unsigned value cannot turn
        // negative as an int.
        tags.trackNumber = int(std::min(tag->track(), 1000000u));
    }
    if (const TagLib::AudioProperties* properties = file.audioProperties())
        tags.duration = properties->lengthInMilliseconds() / 1000.0;
    const TagLib::PropertyMap properties = file.file()->properties();
    // STOREID is tried before STORE_ID; the first non-empty value wins.
    for (const char* key : {"STOREID", "STORE_ID"}) {
        const auto it = properties.find(key);
        if (it != properties.end() && !it->second.isEmpty()) {
            tags.storeId = fromTag(it->second.front());
            break;
        }
    }
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file.file())) {
        // The MP4 cnID item is used only when the property map gave no store id.
        if (tags.storeId.isEmpty() && mp4->tag() && mp4->tag()->contains("cnID"))
            tags.storeId = QString::number(mp4->tag()->item("cnID").toInt());
    }
    if (tags.storeId.isEmpty())
        tags.storeId = QStringLiteral("0");
    if (tags.title.isEmpty())
        tags.title = oneLine(QFileInfo(path).completeBaseName());
    // Only MP4 names are opened a second time for the encryption check.
    tags.isProtected = isMp4Name(path) && hasEncryptedSampleEntry(path);
    return tags;
}

} // namespace tonewell
