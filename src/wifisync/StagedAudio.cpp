/*
 * Connects the staged-files screen to the staging folder. listStaged reads the folder's top level
 * into sorted folder and audio-file names, and moveStaged renames the chosen names into the music
 * folder. Both open their folders through StagingFolder and convert names between QString and
 * bytes with FileName. A folder that cannot be opened yields an empty result.
 */
#include "wifisync/StagedAudio.h"

#include "platform/files/FileName.h"
#include "wifisync/StagingFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace tonewell::wifisync {

bool isStagedAudioName(const QString& name) {
    static const QStringList extensions{QStringLiteral(".aiff"), QStringLiteral(".wav"),
                                        QStringLiteral(".flac"), QStringLiteral(".aac"),
                                        QStringLiteral(".mp3"),  QStringLiteral(".ac3"),
                                        QStringLiteral(".au"),   QStringLiteral(".m4a")};
    return std::any_of(extensions.begin(), extensions.end(), [&](const QString& extension) {
        // The length test rejects a bare extension: ".mp3" alone does not count, while "a.mp3" and
        // "A.MP3" do.
        return name.size() > extension.size() && name.endsWith(extension, Qt::CaseInsensitive);
    });
}

StagedListing listStaged(const QString& stagingFolder) {
    StagedListing listing;
    const StagingFolder folder(FileName::encodeToStd(stagingFolder));
    if (!folder.valid())
        return listing;
    PathFault fault = PathFault::None;
    const auto entries = folder.list(StagedPath{}, &fault);
    if (!entries)
        return listing;
    for (const StagedEntry& entry : *entries) {
        const QString name = FileName::decode(entry.name);
        // Dot names are hidden entries; list() has already dropped upload temporaries and anything
        // that is neither a folder nor a regular file.
        if (name.startsWith(u'.'))
            continue;
        if (entry.directory)
            listing.folders << name;
        else if (isStagedAudioName(name))
            listing.audioFiles << name;
    }
    listing.folders.sort();
    listing.audioFiles.sort();
    return listing;
}

StagedMove moveStaged(const QString& stagingFolder, const QString& musicFolder,
                      const QStringList& names) {
    StagedMove result;
    const StagingFolder staging(FileName::encodeToStd(stagingFolder));
    const StagingFolder music(FileName::encodeToStd(musicFolder));
    if (!staging.valid() || !music.valid())
        return result;
    bool taken = false;
    for (const QString& name : names) {
        const std::string bytes = FileName::encodeToStd(name);
        // Empty names, ".", ".." and names with a slash are skipped, so only entries directly in
        // the staging root can move.
        if (!StagingFolder::isPlainName(bytes))
            continue;
        // With RENAME_NOREPLACE a clash fails with EEXIST instead of overwriting; any other error,
        // such as the two folders being on different filesystems, is dropped silently.
        if (::renameat2(staging.rootFd(), bytes.c_str(), music.rootFd(), bytes.c_str(),
                        RENAME_NOREPLACE) == 0)
            result.moved << name;
        else if (errno == EEXIST)
            taken = true;
    }
    // Example: ticking a.mp3 and b.mp3 when b.mp3 already exists moves a.mp3 and gives only "Added
    // to Downloads."; the clash alert needs a single ticked name.
    if (taken && names.size() == 1)
        result.alerts << kSongExistsAlert;
    if (!result.moved.isEmpty())
        result.alerts << kAddedAlert;
    return result;
}

} // namespace tonewell::wifisync
