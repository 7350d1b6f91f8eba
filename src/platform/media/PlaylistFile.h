#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace tonewell {

/// A library playlist file (.m3u, .m3u8 or .pls) as written: its entries in order.
struct PlaylistFile {
    struct Entry {
        /// A local file (absolute path) or a network address.
        QString localPath;
        QUrl remote;
        /// From #EXTINF or TitleN; an "Artist - Title" text is split.
        QString title;
        QString artist;
        double duration = 0;
    };

    QString name; ///< the file name without its extension
    QList<Entry> entries;

    static bool isPlaylistName(const QString& fileName);
    /// Reads the file at `path`; entries are taken as written (relative paths from the file's
    /// folder). An unreadable file gives no entries.
    static PlaylistFile read(const QString& path);
};

} // namespace tonewell
