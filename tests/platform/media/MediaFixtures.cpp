/*
 * Helpers that build real media files for the tests: a tone encoded by the ffmpeg command, tags
 * written with TagLib, an m4a sample entry renamed to "enca", and plain text files. Each helper
 * reports failure through gtest assertions, and a failed assertion ends only that helper, so the
 * calling test goes on unless it checks for fatal failures.
 */
#include "MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

namespace tonewell::test {

void writeTone(const QString& path, double seconds) {
    QDir().mkpath(QFileInfo(path).path());
    // -y overwrites an existing file, and the lavfi sine source makes a 440 Hz tone of the given
    // length.
    QStringList args{QStringLiteral("-v"),
                     QStringLiteral("error"),
                     QStringLiteral("-y"),
                     QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("sine=frequency=440:duration=%1").arg(seconds)};
    // Other extensions leave the codec to ffmpeg's default for the container.
    if (path.endsWith(QStringLiteral(".m4a")))
        args << QStringLiteral("-c:a") << QStringLiteral("aac");
    else if (path.endsWith(QStringLiteral(".ogg")))
        args << QStringLiteral("-c:a") << QStringLiteral("libvorbis");
    args << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    // Waits up to a minute, and shows ffmpeg's stderr when it exits with an error.
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
}

void tagFile(const QString& path, const QString& title, const QString& artist, const QString& album,
             int track) {
    TagLib::FileRef file(QFile::encodeName(path).constData());
    ASSERT_FALSE(file.isNull()) << path.toStdString();
    file.tag()->setTitle(TagLib::String(title.toStdString(), TagLib::String::UTF8));
    file.tag()->setArtist(TagLib::String(artist.toStdString(), TagLib::String::UTF8));
    file.tag()->setAlbum(TagLib::String(album.toStdString(), TagLib::String::UTF8));
    file.tag()->setTrack(unsigned(track));
    ASSERT_TRUE(file.save());
}

void markSampleEntryEncrypted(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray data = file.readAll();
    // The first "mp4a" after the stsd box is taken as the sample entry. The replacement has the
    // same four bytes, so the file keeps its size and writing from offset 0 overwrites it in
    // place.
    const qsizetype stsd = data.indexOf("stsd");
    ASSERT_GT(stsd, 0);
    const qsizetype entry = data.indexOf("mp4a", stsd);
    ASSERT_GT(entry, stsd);
    data.replace(entry, 4, "enca");
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(data), data.size());
}

void writeText(const QString& path, const QByteArray& text) {
    // Creates missing parent directories and truncates any existing file.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

} // namespace tonewell::test
