/*
 * Formats a second count as zero-padded clock text: 59.9 gives 00:59, 3725 gives 01:02:05, and NaN
 * or infinity gives 00:00.
 */
#include "store/PlayerTime.h"

#include <cmath>

namespace tonewell {

QString timeText(double seconds) {
    const auto s = std::isfinite(seconds) ? static_cast<long long>(seconds) : 0LL;
    const auto two = [](long long v) {
        return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
    };
    if (s < 3600)
        return two(s / 60) + u':' + two(s % 60);
    return two(s / 3600) + u':' + two(s % 3600 / 60) + u':' + two(s % 60);
}

} // namespace tonewell
