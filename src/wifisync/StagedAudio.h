#pragma once

#include <QString>
#include <QStringList>

namespace tonewell::wifisync {

/// What the staged-files screen shows of the staging folder: its sub-folders (by the entry's
/// type, so "Live.2019" is a folder and "README" a file) and its audio files (by extension,
/// in any case: "song.MP3" too). Hidden entries are left out. Both sorted.
struct StagedListing {
    QStringList folders;
    QStringList audioFiles;
};

StagedListing listStaged(const QString& stagingFolder);

/// Whether `name` ends in one of the audio extensions the staged files offer for moving.
bool isStagedAudioName(const QString& name);

/// What moving the ticked files gave: the names now in the music folder, then the alert texts
/// to show in order.
struct StagedMove {
    QStringList moved;
    QStringList alerts;
};

inline const QString kSongExistsAlert =
    QStringLiteral("The song already exists in your Downloads.");
inline const QString kAddedAlert = QStringLiteral("Added to Downloads.");

/// Moves each of `names` from the staging folder into the music folder, never replacing a file
/// there: a taken name stays staged (and, when it was the only one ticked, says so). "Added to
/// Downloads." follows only when a file moved. Other failures are skipped.
StagedMove moveStaged(const QString& stagingFolder, const QString& musicFolder,
                      const QStringList& names);

} // namespace tonewell::wifisync
