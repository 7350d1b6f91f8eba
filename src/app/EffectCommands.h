#pragma once

#include <QString>
#include <QStringList>

namespace tonewell {

class CommandChannel;
class PlayerEffectsController;

/// What an effect command did: the panel's state to print, or why it was refused.
struct EffectCommandResult {
    int status = 0; ///< 0 done, 1 refused, 2 usage error
    QString out;    ///< what the panel now shows (and any dialog or alert text)
    QString error;  ///< why it was refused
};

/// Runs `eq`, `bass` or `volume` with `arguments` as the user's gestures on the panels of
/// `effects`, for `tonewell eq|bass|volume` and for the same commands on `tonewell play`'s input.
/// A gesture whose settings could not be written is refused with the reason: the panel shows
/// the change, but it would not outlive the process.
EffectCommandResult runEffectCommand(PlayerEffectsController& effects, const QString& name,
                                     const QStringList& arguments);
/// Registers eq, bass and volume on a player's command channel.
void addEffectCommands(CommandChannel& channel, PlayerEffectsController& effects);

} // namespace tonewell
