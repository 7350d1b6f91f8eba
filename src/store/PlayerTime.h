#pragma once

#include <QString>

namespace tonewell {

/// Elapsed and remaining texts as the player shows them.
struct PlayerTime {
    QString elapsedText;
    QString remainingText;
    friend bool operator==(const PlayerTime&, const PlayerTime&) = default;
};

/// MM:SS below one hour, HH:MM:SS from one hour on; the fraction of a second is dropped. The
/// player's time texts and every listed duration use it.
QString timeText(double seconds);

} // namespace tonewell
