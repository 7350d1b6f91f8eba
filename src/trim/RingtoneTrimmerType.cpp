/*
 * Maps each clip kind to its longest allowed length and supplies the rows of the type sheet. The
 * sheet offers six of the nine kinds, and `ringtoneTypeRow` finds any kind's row index in it.
 */
#include "trim/RingtoneTrimmerType.h"

#include <algorithm>
#include <array>

namespace tonewell {

namespace {

constexpr double kRingtoneSeconds = 30;
constexpr double kAlertSeconds = 8;

} // namespace

double longestClip(RingtoneTrimmerType type, double trackSeconds) {
    switch (type) {
    case RingtoneTrimmerType::custom:
        return trackSeconds;
    case RingtoneTrimmerType::ringtone:
        return std::min(kRingtoneSeconds, trackSeconds);
    // Every kind other than custom and ringtone takes the 8-second cap, including kinds the sheet
    // does not list; a 5-second track still gives 5.
    default:
        return std::min(kAlertSeconds, trackSeconds);
    }
}

std::span<const RingtoneTypeRow> ringtoneTypeRows() {
    static const std::array<RingtoneTypeRow, 6> rows{{
        {QStringLiteral("Custom"), QStringLiteral("Manual Trimming"),
         QStringLiteral("ringtoneTypePopupCustom"), RingtoneTrimmerType::custom},
        {QStringLiteral("Ringtone"), QStringLiteral("Max Duration: 30 secs"),
         QStringLiteral("ringtoneTypePopupRingtone"), RingtoneTrimmerType::ringtone},
        {QStringLiteral("Text Tone"), QStringLiteral("Max Duration: 08 secs"),
         QStringLiteral("ringtoneTypePopupTextTone"), RingtoneTrimmerType::textTone},
        {QStringLiteral("Sent Mail"), QStringLiteral("Max Duration: 08 secs"),
         QStringLiteral("ringtoneTypePopupSentMail"), RingtoneTrimmerType::sentMail},
        {QStringLiteral("New Mail"), QStringLiteral("Max Duration: 08 secs"),
         QStringLiteral("ringtoneTypePopupNewMail"), RingtoneTrimmerType::newMail},
        {QStringLiteral("Reminder Alerts"), QStringLiteral("Max Duration: 08 secs"),
         QStringLiteral("ringtoneTypePopupReminderAlerts"), RingtoneTrimmerType::reminderAlerts},
    }};
    return rows;
}

int ringtoneTypeRow(RingtoneTrimmerType type) {
    const auto rows = ringtoneTypeRows();
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&](const RingtoneTypeRow& row) { return row.type == type; });
    // Kinds without a row (newVoiceMail, calendarAlerts, airDrop) get 0, the Custom row; otherwise
    // the index follows the array, e.g. sentMail is 3.
    return found == rows.end() ? 0 : int(found - rows.begin());
}

} // namespace tonewell
