/*
 * Turns a .pls or M3U text into playlist entries. setLocation sorts each location text into an
 * http(s) address or a cleaned absolute local path, and setTitle splits "Artist - Title" display
 * text. An entry that ends up with neither a path nor an address is not kept.
 */
#include "platform/media/PlaylistFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

namespace tonewell {

namespace {

/// Larger files are not playlists anyone wrote.
constexpr qint64 kMaxPlaylistBytes = 4 * 1024 * 1024;

// Any other scheme, such as rtsp, sets neither field, so the entry is dropped. Example: folder
// /music/lists and text "../a.mp3" give /music/a.mp3, and an absolute path stays as written.
void setLocation(PlaylistFile::Entry& entry, const QString& text, const QDir& folder) {
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        entry.remote = url;
    else if (scheme == u"file")
        entry.localPath = QDir::cleanPath(url.toLocalFile());
    else if (scheme.size() <= 1) // none, or a drive letter
        entry.localPath = QDir::cleanPath(folder.absoluteFilePath(text));
}

// Only the first " - " splits: "A - B - C" gives artist "A" and title "B - C"; text that starts
// with " - " is not split.
void setTitle(PlaylistFile::Entry& entry, const QString& text) {
    const qsizetype dash = text.indexOf(QStringLiteral(" - "));
    if (dash > 0) {
        entry.artist = text.left(dash).trimmed();
        entry.title = text.mid(dash + 3).trimmed();
    } else {
        entry.title = text.trimmed();
    }
}

} // namespace

bool PlaylistFile::isPlaylistName(const QString& fileName) {
    return fileName.endsWith(QStringLiteral(".m3u"), Qt::CaseInsensitive) ||
           fileName.endsWith(QStringLiteral(".m3u8"), Qt::CaseInsensitive) ||
           fileName.endsWith(QStringLiteral(".pls"), Qt::CaseInsensitive);
}

// The name is set even when the file is too large or unreadable. Splitting on runs of CR and LF
// also removes blank lines.
PlaylistFile PlaylistFile::read(const QString& path) {
    PlaylistFile playlist;
    const QFileInfo info(path);
    playlist.name = info.completeBaseName();
    QFile file(path);
    if (info.size() > kMaxPlaylistBytes || !file.open(QIODevice::ReadOnly))
        return playlist;
    const QDir folder = info.absoluteDir();
    const QStringList lines =
        QString::fromUtf8(file.readAll()).split(QRegularExpression(QStringLiteral("[\r\n]+")));

    // Fields are merged by their number, and QMap iterates by ascending number, so File2 comes
    // after File1 whatever their order in the file. A Length of -1 becomes 0.
    if (path.endsWith(QStringLiteral(".pls"), Qt::CaseInsensitive)) {
        QMap<int, Entry> byNumber;
        static const QRegularExpression key(QStringLiteral("^(File|Title|Length)(\\d+)=(.*)$"),
                                            QRegularExpression::CaseInsensitiveOption);
        for (const QString& line : lines) {
            const QRegularExpressionMatch match = key.match(line.trimmed());
            if (!match.hasMatch())
                continue;
            Entry& entry = byNumber[match.captured(2).toInt()];
            const QString field = match.captured(1).toLower();
            const QString value = match.captured(3).trimmed();
            if (field == u"file")
                setLocation(entry, value, folder);
            else if (field == u"title")
                setTitle(entry, value);
            else
                entry.duration = std::max(0.0, value.toDouble());
        }
        for (const Entry& entry : byNumber)
            if (!entry.localPath.isEmpty() || entry.remote.isValid())
                playlist.entries.append(entry);
        return playlist;
    }

    // An #EXTINF line fills `pending` for the next location line. Example: "#EXTINF:215,Artist -
    // Song" gives duration 215, artist "Artist" and title "Song".
    Entry pending;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QStringLiteral("#EXTINF:"), Qt::CaseInsensitive)) {
            const qsizetype comma = line.indexOf(u',');
            pending.duration = std::max(0.0, line.mid(8, comma - 8).toDouble());
            if (comma > 0)
                setTitle(pending, line.mid(comma + 1));
            continue;
        }
        if (line.startsWith(u'#'))
            continue;
        setLocation(pending, line, folder);
        if (!pending.localPath.isEmpty() || pending.remote.isValid())
            playlist.entries.append(pending);
        // Reset after every location line, kept or not, so one #EXTINF never carries over to a
        // later entry.
        pending = Entry();
    }
    return playlist;
}

} // namespace tonewell
