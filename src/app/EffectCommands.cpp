/*
 * Turns the eq, bass and volume commands into gestures on the effect panels of a
 * PlayerEffectsController, and answers with the text the panel then shows. runEffectCommand picks
 * runEq or runBooster by the command name. While the command runs it watches the user defaults for
 * a failed write, and afterwards it retries a pending library save, so a change that would not be
 * kept is reported as refused. effectCommand wraps this for the command line with a controller
 * built per run, and addEffectCommands registers the same three commands on a command channel,
 * squeezing each answer into one line.
 */
#include "app/EffectCommands.h"

#include "app/Application.h"
#include "app/Cli.h"
#include "app/CommandChannel.h"
#include "engine/GainText.h"
#include "platform/defaults/UserDefaults.h"
#include "store/DefaultManager.h"
#include "store/LibraryStore.h"
#include "ui/PlayerEffectsController.h"
#include "ui/PresetNameDialog.h"

#include <cmath>
#include <optional>

namespace tonewell {

namespace {

const QString kEqUsage = QStringLiteral("Usage: tonewell eq show\n"
                                        "       tonewell eq on|off\n"
                                        "       tonewell eq preset INDEX [--custom]\n"
                                        "       tonewell eq band BAND GAIN\n"
                                        "       tonewell eq save NAME\n"
                                        "       tonewell eq rename INDEX NAME\n"
                                        "       tonewell eq delete INDEX\n"
                                        "       tonewell eq swap A B\n"
                                        "       tonewell eq reset\n");
const QString kBassUsage = QStringLiteral("Usage: tonewell bass show|on|off|set LEVEL\n");
const QString kVolumeUsage = QStringLiteral("Usage: tonewell volume show|on|off|set LEVEL\n");

// Views the single float as a span of length one, so a lone level is formatted the same way as one
// entry of the gains list.
QString number(float value) {
    return GainText::format(std::span<const float>(&value, 1));
}

// The ranges in the help texts come from the views' own limits.
QString whole(float value) {
    // The cast truncates toward zero: -12.0 prints "-12" and 7.9 prints "7".
    return QString::number(static_cast<long long>(value));
}

// A usage error carries its text in the error field with no panel output; effectCommand prints
// that text without a prefix.
EffectCommandResult usage(const QString& text) {
    return {Cli::kUsage, {}, text};
}

// Keeps any panel text in out next to the reason, so a refusal can still show the panel's state.
EffectCommandResult refused(QString out, const QString& why) {
    return {Cli::kFailure, std::move(out), why};
}

QString segmentName(PresetSegment segment) {
    return segment == PresetSegment::customPresets ? QStringLiteral("myPresets")
                                                   : QStringLiteral("presets");
}

// Builds "key: value" lines for the switch, the gains, the shown segment, the selection and
// whether Save and Reset are enabled. With withLists it appends both preset lists.
QString equalizerState(const EqualizerView& view, bool withLists) {
    QString text;
    const auto line = [&text](const QString& key, const QString& value) {
        text += key + QStringLiteral(": ") + value + u'\n';
    };
    const auto onOff = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
    const auto enabled = [](bool on) {
        return on ? QStringLiteral("enabled") : QStringLiteral("disabled");
    };
    line(QStringLiteral("equalizer"), onOff(view.isEqualizerEnabled()));
    line(QStringLiteral("gains"), GainText::format(view.sliderGains()));
    line(QStringLiteral("segment"), segmentName(view.shownSegment()));
    const PresetIndexPath selected = view.selectedPresetIndexPath();
    // A negative selected index means nothing is selected, and the line prints "none"; a selected
    // preset's name is appended only when it is not empty.
    if (selected.index < 0) {
        line(QStringLiteral("selected"), QStringLiteral("none"));
    } else {
        QString value = segmentName(selected.segment) + u' ' + QString::number(selected.index);
        if (const QString name = view.selectedPresetName(); !name.isEmpty())
            value += u' ' + name;
        line(QStringLiteral("selected"), value);
    }
    line(QStringLiteral("save"), enabled(view.isSaveEnabled()));
    line(QStringLiteral("reset"), enabled(view.isResetEnabled()));
    if (withLists) {
        const auto entry = [&](PresetSegment segment, int index, const QString& name) {
            // Compares the segment as well as the index, so built-in preset 2 is not marked while
            // custom preset 2 is the one selected.
            const bool mark = selected.segment == segment && selected.index == index;
            text += (mark ? QStringLiteral("* ") : QStringLiteral("  ")) + QString::number(index) +
                    u' ' + name + u'\n';
        };
        text += QStringLiteral("presets:\n");
        for (int i = 0; i < view.presetDefaultArray().size(); ++i)
            entry(PresetSegment::presets, i, view.presetDefaultArray()[i].name);
        text += QStringLiteral("myPresets:\n");
        // Custom presets have optional titles; an untitled one prints as its index followed by a
        // space and an empty name.
        for (int i = 0; i < view.presetCustomArray().size(); ++i)
            entry(PresetSegment::customPresets, i,
                  view.presetCustomArray()[i].title.value_or(QString()));
    }
    return text;
}

/// The switch and level of a booster panel; the volume booster also shows its boost and icon.
QString boosterState(const BoosterView& view, const QString& title) {
    QString text = QStringLiteral("%1: %2\nlevel: %3\n")
                       .arg(title, view.isActive() ? QStringLiteral("on") : QStringLiteral("off"),
                            number(view.lastValue()));
    // The cast succeeds only for a VolumeBoosterView, so the bass booster prints just its switch
    // and level lines.
    if (const auto* volume = qobject_cast<const VolumeBoosterView*>(&view))
        text += QStringLiteral("boost: %1\nicon: %2\n")
                    .arg(volume->percentageText(), QString::number(volume->iconLevel()));
    return text;
}

/// Types `text` into the dialog on screen and presses its confirm button.
EffectCommandResult answerNameDialog(PlayerEffectsController& effects, const QString& text) {
    // Relies on the preceding requestSave or requestRename having put a dialog on screen; the
    // reply echoes its title and the typed name.
    PresetNameDialog* dialog = effects.nameDialog();
    const QString shown =
        QStringLiteral("dialog: ") + dialog->title() + QStringLiteral("\nname: ") + text + u'\n';
    dialog->setText(text);
    // When the confirm button stays disabled, the dialog is cancelled so none is left open, and
    // the refusal quotes the button's label and the dialog's own reason.
    if (!dialog->isConfirmEnabled()) {
        const QString why = u'"' + dialog->confirmButton() + QStringLiteral("\" stays disabled: ") +
                            dialog->refusal();
        effects.cancelNameDialog();
        return refused(shown, why);
    }
    const bool save = dialog->kind() == PresetNameDialog::Kind::save;
    // A false confirm counts as a failure only for a save; for a rename, execution continues to
    // the success answer.
    if (!effects.confirmNameDialog() && save)
        return refused(shown, QStringLiteral("nothing saved: no equalizer gains are stored yet"));
    return {Cli::kOk, shown + equalizerState(effects.equalizer(), false), {}};
}

EffectCommandResult runEq(PlayerEffectsController& effects, const QStringList& args) {
    EqualizerView& view = effects.equalizer();
    const QString verb = args.value(0);
    const qsizetype count = args.size();
    if (verb == u"show" && count == 1)
        return {Cli::kOk, equalizerState(view, true), {}};

    // Verb and argument count are validated together before any panel opens. preset takes a third
    // argument only when it is exactly "--custom"; any other shape answers with the eq usage.
    const bool known =
        (verb == u"on" && count == 1) || (verb == u"off" && count == 1) ||
        (verb == u"reset" && count == 1) ||
        (verb == u"preset" && (count == 2 || (count == 3 && args[2] == u"--custom"))) ||
        (verb == u"band" && count == 3) || (verb == u"save" && count == 2) ||
        (verb == u"rename" && count == 3) || (verb == u"delete" && count == 2) ||
        (verb == u"swap" && count == 3);
    if (!known)
        return usage(kEqUsage);
    const bool presetChange =
        verb == u"save" || verb == u"rename" || verb == u"delete" || verb == u"swap";
    // The read-only check applies only to the four verbs that change custom presets; on, off,
    // preset, band and reset go ahead regardless.
    if (const QString why = effects.store().readOnlyReason(); presetChange && !why.isEmpty())
        return refused(
            {}, QStringLiteral("the library is read-only (%1); nothing was changed").arg(why));
    // The equalizer panel must open before any gesture; when it does not, no effect reaches the
    // playing song and nothing is touched.
    if (!effects.openPanel(EffectPanel::equalizer))
        return refused({}, QStringLiteral("no effect reaches the song that is playing"));

    // Accepts only an index that CommandChannel::index parses and that lies below the custom
    // list's size. With 3 custom presets, "2" passes and "3" yields nullopt.
    const auto customIndex = [&](const QString& text) -> std::optional<int> {
        const std::optional<int> index = CommandChannel::index(text);
        if (index && *index < view.presetCustomArray().size())
            return index;
        return std::nullopt;
    };
    const auto noCustom = [&](const QString& text) {
        return refused({}, QStringLiteral("no custom preset ") + text);
    };

    if (verb == u"on" || verb == u"off") {
        view.setEqualizerEnabled(verb == u"on");
    } else if (verb == u"preset") {
        const bool custom = count == 3;
        const std::optional<int> index = CommandChannel::index(args[1]);
        // The index is parsed before the equalizer switch is checked, so a non-numeric index
        // answers with the usage even while the equalizer is off.
        if (!index)
            return usage(kEqUsage);
        const PresetSegment segment =
            custom ? PresetSegment::customPresets : PresetSegment::presets;
        const qsizetype size =
            custom ? view.presetCustomArray().size() : view.presetDefaultArray().size();
        if (!view.isEqualizerEnabled())
            return refused({}, QStringLiteral("the equalizer is off: its presets take no taps"));
        // Example: with 5 built-in and 2 custom presets, built-in accepts 0 to 4 and refuses 5.
        // Custom refuses 3 and above here, and index 2 equals the custom size: that is the add
        // cell, caught by the next check.
        if (*index > size || (*index == size && !custom))
            return refused(
                {},
                QStringLiteral("no %1 preset %2")
                    .arg(custom ? QStringLiteral("custom") : QStringLiteral("built-in"), args[1]));
        if (*index == size) // the add cell
            return refused({}, QStringLiteral("that is the add cell, which opens the list of "
                                              "custom presets"));
        view.selectPreset(segment, *index);
    } else if (verb == u"band") {
        const std::optional<int> band = CommandChannel::index(args[1]);
        const std::optional<float> gain = Cli::parseNumber(args[2]);
        if (!band || !gain)
            return usage(kEqUsage);
        // Only the upper bound is tested here; the message names the valid range and is followed
        // by the full eq usage.
        if (*band >= EqualizerView::numberOfBands)
            return usage(QStringLiteral("tonewell eq: no band %1: the bands are 0 to %2\n")
                             .arg(args[1])
                             .arg(EqualizerView::numberOfBands - 1) +
                         kEqUsage);
        // Moving and then releasing replays a drag that ends on GAIN, as the panel would see it.
        view.moveBandSlider(*band, *gain);
        view.releaseBandSlider(*band);
    } else if (verb == u"save") {
        // Save opens the name dialog; answerNameDialog then types NAME into it and confirms.
        view.requestSave();
        return answerNameDialog(effects, args[1]);
    } else if (verb == u"rename") {
        const std::optional<int> index = customIndex(args[1]);
        if (!index)
            return noCustom(args[1]);
        view.requestRename(*index);
        return answerNameDialog(effects, args[2]);
    } else if (verb == u"delete") {
        const std::optional<int> index = customIndex(args[1]);
        if (!index)
            return noCustom(args[1]);
        view.requestDelete(*index);
        // The delete alert is confirmed at once, and the output quotes the alert's message and the
        // pressed button before the panel state.
        effects.confirmDeleteAlert();
        return {Cli::kOk,
                QStringLiteral("alert: ") + PlayerEffectsController::deleteAlertMessage +
                    QStringLiteral("\npressed: ") + PlayerEffectsController::deletePresetButton +
                    u'\n' + equalizerState(view, false),
                {}};
    } else if (verb == u"swap") {
        const std::optional<int> from = customIndex(args[1]);
        const std::optional<int> to = customIndex(args[2]);
        // When both indexes are bad, the first one is named.
        if (!from || !to)
            return noCustom(!from ? args[1] : args[2]);
        if (*from == *to)
            return refused({}, QStringLiteral("a preset cannot swap with itself"));
        view.swapPresets(*from, *to);
    } else if (verb == u"reset") {
        if (!view.isResetEnabled())
            return refused({}, QStringLiteral("Reset is disabled: the gains are flat or the "
                                              "equalizer is off"));
        view.reset();
    }
    // Every verb that reaches here prints the state without the preset lists; only show includes
    // them.
    return {Cli::kOk, equalizerState(view, false), {}};
}

/// `bass` and `volume`: the switch, and a slider change followed by its release.
EffectCommandResult runBooster(PlayerEffectsController& effects, EffectPanel panel,
                               const QStringList& args) {
    // Any panel other than bassBooster is treated as the volume booster.
    const bool bass = panel == EffectPanel::bassBooster;
    BoosterView& view = bass ? static_cast<BoosterView&>(effects.bassBooster())
                             : static_cast<BoosterView&>(effects.volumeBooster());
    const QString& usageText = bass ? kBassUsage : kVolumeUsage;
    const QString title = bass ? QStringLiteral("bass booster") : QStringLiteral("volume booster");
    const QString verb = args.value(0);
    const bool known = ((verb == u"show" || verb == u"on" || verb == u"off") && args.size() == 1) ||
                       (verb == u"set" && args.size() == 2);
    if (!known)
        return usage(usageText);
    // show does not open the panel, so it reports the stored state even when no effect reaches the
    // playing song.
    if (verb != u"show" && !effects.openPanel(panel))
        return refused({}, QStringLiteral("no effect reaches the song that is playing"));
    // The booster is toggled only when the requested state differs, so "on" for an active booster
    // changes nothing.
    if ((verb == u"on" || verb == u"off") && (verb == u"on") != view.isActive())
        view.toggle();
    if (verb == u"set") {
        const std::optional<float> level = Cli::parseNumber(args[1]);
        if (!level)
            return usage(usageText);
        // sliderChanged returns false while the booster is off; the refusal still carries the
        // panel state, and the release follows only an accepted change.
        if (!view.sliderChanged(*level))
            return refused(boosterState(view, title),
                           QStringLiteral("the %1 is off: its slider is disabled").arg(title));
        view.sliderReleased();
    }
    return {Cli::kOk, boosterState(view, title), {}};
}

/// `tonewell eq|bass|volume` outside a player: the panels as the player page builds them, with
/// no engine to hear them; the settings are stored for the next play.
CliCommand effectCommand(const QString& name, const QString& synopsis, const QString& help) {
    return {name, synopsis, help, [name](Application& app, const QStringList& args, CliIo& io) {
                // A fresh controller is built on each run from the application's defaults and
                // library store, with a null first argument.
                PlayerEffectsController effects(nullptr, app.defaultManager(), app.libraryStore());
                const EffectCommandResult result = runEffectCommand(effects, name, args);
                io.out << result.out;
                // Usage text is printed as is; any other reason gets a "tonewell NAME: " prefix
                // and a trailing newline.
                if (result.status == Cli::kUsage)
                    io.err << result.error;
                else if (!result.error.isEmpty())
                    io.err << "tonewell " << name << ": " << result.error << '\n';
                return result.status;
            }};
}

} // namespace

EffectCommandResult runEffectCommand(PlayerEffectsController& effects, const QString& name,
                                     const QStringList& arguments) {
    UserDefaults& defaults = effects.defaults().defaults();
    bool writeFailed = false;
    // Connected before the command runs so that any failed write during the gesture sets the flag;
    // it is disconnected afterwards because the flag is a local variable that goes out of scope.
    const auto watch = QObject::connect(&defaults, &UserDefaults::writeFailed,
                                        [&writeFailed] { writeFailed = true; });
    const EffectCommandResult result =
        name == u"eq"
            ? runEq(effects, arguments)
            : runBooster(effects,
                         name == u"bass" ? EffectPanel::bassBooster : EffectPanel::volumeBooster,
                         arguments);
    QObject::disconnect(watch);
    // A later write of the same gesture may have carried the change after all.
    if (writeFailed && defaults.hasUnsavedChanges())
        return refused({},
                       QStringLiteral("the change was not saved: ") + defaults.lastWriteError());
    // Custom presets live in the library: one more try, then say the change is not kept.
    LibraryStore& store = effects.store();
    // A failed library save replaces the command's own result, even a successful one; the defaults
    // check above takes precedence over it.
    if (QString error; store.hasPendingChanges() && !store.saveContext(&error))
        return refused({}, QStringLiteral("the preset change was not saved: ") + error);
    return result;
}

void addEffectCommands(CommandChannel& channel, PlayerEffectsController& effects) {
    // The handlers capture effects by reference, so the controller must outlive the channel's use
    // of them.
    const QString usages[] = {
        QStringLiteral("eq show|on|off|preset|band|save|rename|delete|swap|reset"),
        QStringLiteral("bass show|on|off|set LEVEL"),
        QStringLiteral("volume show|on|off|set LEVEL")};
    const QString names[] = {QStringLiteral("eq"), QStringLiteral("bass"),
                             QStringLiteral("volume")};
    for (int i = 0; i < 3; ++i) {
        channel.add(names[i], usages[i], [&effects, name = names[i]](const QStringList& args) {
            const EffectCommandResult result = runEffectCommand(effects, name, args);
            // On success the panel text is returned with its surrounding whitespace and final
            // newline trimmed.
            if (result.status == Cli::kOk)
                return result.out.trimmed();
            // A usage text names the command line program; the channel's answer is one line:
            // the reason given before the usage, or else its first line.
            const QString first = result.error.section(u'\n', 0, 0);
            // Refusals pass their reason through unchanged. The usage line "Usage: tonewell bass
            // show|on|off|set LEVEL" becomes "usage: bass show|on|off|set LEVEL", and "tonewell
            // eq: no band 9: the bands are ..." keeps everything after the first ": ", giving "no
            // band 9: the bands are ...".
            const QString why =
                result.status != Cli::kUsage ? result.error
                : first.startsWith(QStringLiteral("Usage: "))
                    ? QStringLiteral("usage: ") + first.section(QStringLiteral("tonewell "), 1)
                    : first.section(QStringLiteral(": "), 1);
            return CommandChannel::error(why);
        });
    }
}

// The help fills in the band gain range from EqualizerView's slider limits, formatted as whole
// numbers.
CliCommand eqCommand() {
    return effectCommand(
        QStringLiteral("eq"), QStringLiteral("eq show|on|off|...  the equalizer and its presets"),
        kEqUsage +
            QStringLiteral(
                "\nEach command is the equalizer panel's gesture and prints what the panel "
                "then shows.\n"
                "preset INDEX chooses a built-in preset (with --custom, one of yours);\n"
                "band BAND GAIN drags band 0-6 (50 Hz ... 12 kHz) to GAIN dB (%1 ... %2) "
                "and lets go;\n"
                "save stores the current gains as a preset named NAME (1 to 12 "
                "characters);\n"
                "rename, delete and swap take the custom presets' indexes from "
                "'eq show'.\n")
                .arg(whole(EqualizerView::sliderMinimum), whole(EqualizerView::sliderMaximum)));
}

// Both the synopsis and the help show the bass scale range.
CliCommand bassCommand() {
    return effectCommand(
        QStringLiteral("bass"),
        QStringLiteral("bass show|on|off|set LEVEL  the bass booster (%1-%2)")
            .arg(whole(BassBoosterView::scaleMin), whole(BassBoosterView::scaleMax)),
        kBassUsage + QStringLiteral("\nThe bass booster's power button and slider "
                                    "(LEVEL %1 to %2 dB on the five bass bands).\n")
                         .arg(whole(BassBoosterView::scaleMin), whole(BassBoosterView::scaleMax)));
}

// Only the help shows the volume scale range; the synopsis leaves it out.
CliCommand volumeCommand() {
    return effectCommand(
        QStringLiteral("volume"),
        QStringLiteral("volume show|on|off|set LEVEL  the volume booster"),
        kVolumeUsage +
            QStringLiteral("\nThe volume booster's switch and slider (LEVEL %1 to "
                           "%2 percent of the normal volume).\n")
                .arg(whole(VolumeBoosterView::scaleMin), whole(VolumeBoosterView::scaleMax)));
}

} // namespace tonewell
