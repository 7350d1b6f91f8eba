/*
 * Renders an audio file through the playback effects into a WAV file. parse turns the arguments
 * into RenderOptions, effectsFor lays those options over the stored effect settings, and runRender
 * hands the input, the output and the effects to a RenderJob. The job reports progress through a
 * callback, and the progress bar is created on the first report, because only that report carries
 * the total. Each job status maps to an exit code and, on failure, to one message on the error
 * stream. renderCommand bundles the name, the summary, the help text and runRender for the command
 * table.
 */
#include "app/Application.h"
#include "app/Cli.h"
#include "app/ProgressBar.h"
#include "engine/EffectBands.h"
#include "engine/RenderJob.h"
#include "engine/StoredEffects.h"
#include "platform/files/FileName.h"
#include "store/DefaultManager.h"
#include "ui/BassBoosterView.h"
#include "ui/EqualizerView.h"
#include "ui/VolumeBoosterView.h"

#include <cmath>
#include <optional>
#include <unistd.h>

namespace tonewell {

namespace {

// An empty optional means its flag was absent, and effectsFor then leaves that effect as it found
// it.
struct RenderOptions {
    QString input;
    QString output;
    std::optional<QVector<float>> eq;
    std::optional<float> bass;
    std::optional<float> volumePercent;
    bool noEffects = false;
};

/// The value of `text` when it lies in the panel's range.
std::optional<float> parseInRange(const QString& text, float minimum, float maximum) {
    // Both bounds are inclusive. Text that does not parse and a value outside the bounds both give
    // nullopt, so callers report the two cases with the same message.
    const auto value = Cli::parseNumber(text);
    return value && *value >= minimum && *value <= maximum ? value : std::nullopt;
}

QString rangeText(float minimum, float maximum) {
    // Used inside the error messages; the callers append " dB" or nothing after it.
    return QStringLiteral("%1 to %2").arg(minimum).arg(maximum);
}

/// Parses the arguments; returns an error message on a usage error.
QString parse(const QStringList& args, RenderOptions& options) {
    // Options are taken until nextOption yields nothing. Each flag that needs an argument takes it
    // with walk.value(), and a missing argument is a usage error.
    Cli::OptionWalker walk(args);
    while (const std::optional<QString> option = walk.nextOption()) {
        const QString& arg = *option;
        if (arg == u"--no-effects") {
            options.noEffects = true;
        } else if (arg == u"--eq") {
            const auto value = walk.value();
            if (!value)
                return QStringLiteral("--eq needs seven gains");
            QVector<float> gains;
            // Every comma-separated piece must lie in the equalizer slider range, and the first
            // bad piece stops parsing with its own text in the message.
            for (const QString& piece : value->split(u',')) {
                const auto gain =
                    parseInRange(piece, EqualizerView::sliderMinimum, EqualizerView::sliderMaximum);
                if (!gain)
                    return QStringLiteral("--eq: '%1' is not a gain from %2 dB")
                        .arg(piece,
                             rangeText(EqualizerView::sliderMinimum, EqualizerView::sliderMaximum));
                gains << *gain;
            }
            // The count is checked only after every piece has passed the range check, so a bad
            // value is reported before a wrong count.
            if (gains.size() != EffectBands::numberOfEqualizerBands)
                return QStringLiteral("--eq needs seven comma-separated gains in dB");
            options.eq = gains;
        } else if (arg == u"--bass") {
            const auto value = walk.value();
            // A missing argument and an out-of-range one both leave bass empty and produce the
            // same message.
            options.bass =
                value ? parseInRange(*value, BassBoosterView::scaleMin, BassBoosterView::scaleMax)
                      : std::nullopt;
            if (!options.bass)
                return QStringLiteral("--bass needs a level from %1 dB")
                    .arg(rangeText(BassBoosterView::scaleMin, BassBoosterView::scaleMax));
        } else if (arg == u"--volume") {
            const auto value = walk.value();
            options.volumePercent = value ? parseInRange(*value, VolumeBoosterView::scaleMin,
                                                         VolumeBoosterView::scaleMax)
                                          : std::nullopt;
            if (!options.volumePercent)
                return QStringLiteral("--volume needs a percentage from %1")
                    .arg(rangeText(VolumeBoosterView::scaleMin, VolumeBoosterView::scaleMax));
        } else {
            // Any unrecognised option stops parsing at once.
            return QStringLiteral("unknown option '%1'").arg(arg);
        }
    }
    const QStringList& positional = walk.positional();
    // Exactly two positionals are needed, taken in order as input and output.
    if (positional.size() != 2)
        return QStringLiteral("give one input file and one output file");
    options.input = positional[0];
    options.output = positional[1];
    // An empty string means success; runRender tests it with isEmpty.
    return {};
}

/// The effects this render applies: the stored ones that are switched on, unless
/// --no-effects; each flag switches its effect on with the given value.
StoredEffects effectsFor(const RenderOptions& options, const DefaultManager& defaults) {
    // With --no-effects the render starts from an empty set; otherwise it starts from the stored
    // settings. Flags then replace single fields, so --no-effects --bass 6 renders with the bass
    // boost alone.
    StoredEffects effects = options.noEffects ? StoredEffects{} : StoredEffects::read(defaults);
    if (options.eq)
        effects.equalizerGains = options.eq;
    if (options.bass)
        effects.bassLevel = options.bass;
    // The percentage becomes a gain factor: 150 gives 1.5, and 100 gives 1.
    if (options.volumePercent)
        effects.volume = *options.volumePercent / 100.0f;
    return effects;
}

int runRender(Application& app, const QStringList& args, CliIo& io) {
    RenderOptions options;
    if (const QString problem = parse(args, options); !problem.isEmpty()) {
        io.err << "tonewell render: " << problem << "\n"
               << "usage: tonewell render IN OUT.wav [--eq G1,...,G7] [--bass LEVEL] "
                  "[--volume PERCENT] [--no-effects]\n";
        return Cli::kUsage;
    }

    // Both paths are encoded to the file system's byte form before the job sees them.
    RenderJob job({FileName::encodeToStd(options.input), FileName::encodeToStd(options.output),
                   effectsFor(options, app.defaultManager())});
    std::optional<ProgressBar> progress;
    // The bar is built on the first callback, which supplies the total. A job that never reports
    // leaves no bar, so done() is skipped below.
    const RenderJob::Result result = job.run([&](int64_t done, int64_t total) {
        if (!progress)
            progress.emplace(io.err, total, isatty(STDERR_FILENO));
        progress->update(done);
    });
    if (progress)
        progress->done();
    // Each failure status prints its own message and returns kFailure; Finished breaks out to kOk.
    // Error descriptions are decoded back from the file-system byte form.
    switch (result.status) {
    case RenderJob::Status::Finished:
        break;
    case RenderJob::Status::InputFailed:
        io.err << "tonewell: cannot render '" << options.input
               << "': " << FileName::decode(result.error.description) << Qt::endl;
        return Cli::kFailure;
    case RenderJob::Status::Cancelled:
        io.err << "tonewell: the render of '" << options.input << "' was cancelled" << Qt::endl;
        return Cli::kFailure;
    case RenderJob::Status::OutputFailed:
        io.err << "tonewell: cannot write '" << options.output
               << "': " << FileName::decode(result.error.description) << Qt::endl;
        return Cli::kFailure;
    }
    return Cli::kOk;
}

} // namespace

// The help text here is the full description users see for render, and its ranges are the ones
// parse enforces.
CliCommand renderCommand() {
    return {QStringLiteral("render"),
            QStringLiteral("render IN OUT.wav  render a file through the effects into a WAV file"),
            QStringLiteral(
                "Usage: tonewell render IN OUT.wav [--eq G1,G2,G3,G4,G5,G6,G7] [--bass LEVEL]\n"
                "                      [--volume PERCENT] [--no-effects]\n\n"
                "Renders IN through the same effects as playback, as fast as the machine allows,\n"
                "into a 32-bit float WAV file at IN's sample rate. OUT may be a device, a FIFO\n"
                "or - (standard output): they are written through; a file is replaced only when\n"
                "the render is complete, and a symbolic link keeps pointing to it. Without flags\n"
                "the stored settings apply (only the effects that are switched on). A flag\n"
                "switches its effect on for this render:\n"
                "  --eq       seven equalizer gains in dB (50 Hz … 12 kHz), each -24 to 24\n"
                "  --bass     bass boost level in dB, applied to the five bass bands (0 to 14)\n"
                "  --volume   volume in percent (100, unchanged, to 300; louder peaks are\n"
                "             limited to 0 dBFS)\n"
                "  --no-effects  ignore the stored settings\n"),
            runRender, true};
}

} // namespace tonewell
