#pragma once

#include "store/Track.h"

#include <QString>
#include <functional>
#include <optional>

namespace tonewell {

/// Finds a song of the music library by title and, when `artist` is given, by artist too;
/// null when there is none. The screens that list stored songs take one; until the library is
/// there they are given none and list only the files of "Music".
using LibrarySongLookup =
    std::function<TrackRef(const QString& title, const std::optional<QString>& artist)>;

} // namespace tonewell
