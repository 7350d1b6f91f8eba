#pragma once

#include <QString>
#include <span>

namespace tonewell {

/// What a clip is cut for; all but `custom` cap its length.
enum class RingtoneTrimmerType {
    custom = 0,
    ringtone = 1,
    textTone = 2,
    newVoiceMail = 3,
    newMail = 4,
    sentMail = 5,
    calendarAlerts = 6,
    reminderAlerts = 7,
    airDrop = 8,
};

/// The longest clip of `type` from a track of `trackSeconds`: 30 s for a ringtone, 8 s for the
/// alert kinds, never more than the track; the whole track for `custom`.
double longestClip(RingtoneTrimmerType type, double trackSeconds);

/// A row of the type sheet.
struct RingtoneTypeRow {
    QString title;
    QString description;
    QString icon;
    RingtoneTrimmerType type;
};

/// The sheet's rows in the order shown.
std::span<const RingtoneTypeRow> ringtoneTypeRows();
/// The row marked for `type`: its own, or "Custom" for a type the sheet does not offer.
int ringtoneTypeRow(RingtoneTrimmerType type);

} // namespace tonewell
