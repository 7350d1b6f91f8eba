/*
 * Implements the waveform command. It parses the arguments into WaveformOptions, loads the input
 * through WaveformAudioContext and turns the --from and --to seconds into a sample range. It then
 * renders that range with WaveformRenderOperation and writes the picture as a PNG. A bad option,
 * or a start past the end of the file, prints the usage text and returns Cli::kUsage. A failure to
 * load, render or write returns Cli::kFailure. waveformCommand pairs runWaveform with the
 * command's name and help text.
 */
#include "app/Application.h"
#include "app/Cli.h"
#include "app/ProgressBar.h"
#include "engine/WaveformAudioContext.h"
#include "engine/WaveformRenderOperation.h"
#include "platform/files/FileName.h"
#include "platform/files/OutputTarget.h"

#include <QFile>
#include <QImageWriter>
#include <cmath>
#include <optional>
#include <unistd.h>

namespace tonewell {

namespace {

// Used when --width or --height is not given; the help text states the same 1000 × 200.
constexpr int kDefaultWidth = 1000;
constexpr int kDefaultHeight = 200;
/// Beyond this a side is a typing slip, not a picture.
constexpr int kMaxSide = 32768;
/// The window's accent: readable on a light and a dark page.
constexpr QRgb kWavesColor = 0xff2ec4b6;

// floor, from and to stay optional so that "not given" can be told apart from a given value; the
// later checks and the format setup act only on values that are present.
struct WaveformOptions {
    QString input;
    QString output;
    int width = kDefaultWidth;
    int height = kDefaultHeight;
    bool logarithmic = false;
    std::optional<float> floor;
    std::optional<double> from;
    std::optional<double> to;
};

const char* const kUsage = "usage: tonewell waveform IN OUT.png [--width W] [--height H] "
                           "[--log [--floor DB]] [--from S] [--to S]\n";

// Yields nullopt when the value is missing, not a whole number, or outside 1..kMaxSide. For
// example "800" gives 800, while "0", "40000" and "12px" all fail. When text is absent, ok stays
// false.
std::optional<int> parseSide(const std::optional<QString>& text) {
    bool ok = false;
    const int value = text ? text->toInt(&ok) : 0;
    return ok && value >= 1 && value <= kMaxSide ? std::optional(value) : std::nullopt;
}

/// Parses the arguments; returns an error message on a usage error.
QString parse(const QStringList& args, WaveformOptions& options) {
    // Each option takes its value from the walker right after it. The first bad option ends
    // parsing with its message.
    Cli::OptionWalker walk(args);
    while (const std::optional<QString> option = walk.nextOption()) {
        const QString& arg = *option;
        if (arg == u"--width" || arg == u"--height") {
            const std::optional<int> side = parseSide(walk.value());
            if (!side)
                return QStringLiteral("%1 needs a whole number of pixels from 1 to %2")
                    .arg(arg)
                    .arg(kMaxSide);
            (arg == u"--width" ? options.width : options.height) = *side;
        } else if (arg == u"--log") {
            options.logarithmic = true;
        } else if (arg == u"--floor") {
            const auto value = walk.value();
            // The level must be strictly negative: "-50" is kept, while "0" or a missing value is
            // rejected.
            options.floor = value ? Cli::parseNumber(*value) : std::nullopt;
            if (!options.floor || *options.floor >= 0)
                return QStringLiteral("--floor needs a level in dB below 0, such as -50");
        } else if (arg == u"--from" || arg == u"--to") {
            const auto value = walk.value();
            const std::optional<float> seconds = value ? Cli::parseNumber(*value) : std::nullopt;
            // Zero is a valid time and negative times are rejected; the two options share this
            // check and differ only in which field they set.
            if (!seconds || *seconds < 0)
                return QStringLiteral("%1 needs a time in seconds, 0 or more").arg(arg);
            (arg == u"--from" ? options.from : options.to) = *seconds;
        } else {
            return QStringLiteral("unknown option '%1'").arg(arg);
        }
    }
    const QStringList& positional = walk.positional();
    // Options that depend on each other are checked after the loop, so their order on the command
    // line does not matter: --floor may come before --log.
    if (options.floor && !options.logarithmic)
        return QStringLiteral("--floor goes with --log");
    // An empty range is refused as well as a reversed one, so --from 5 --to 5 fails.
    if (options.from && options.to && *options.to <= *options.from)
        return QStringLiteral("--to must come after --from");
    // Positional arguments are counted last, so an option error is reported before a missing file
    // name.
    if (positional.size() != 2)
        return QStringLiteral("give one input file and one output file");
    options.input = positional[0];
    options.output = positional[1];
    return {};
}

/// Writes `image` as a PNG at `path`: complete, or not at all where the path names a file.
bool writePng(const QImage& image, const QString& path, QString* error) {
    std::string why;
    // OutputTarget owns the descriptor and decides when the result becomes visible at the path.
    // Its error text comes back in encoded form and is decoded for display.
    std::unique_ptr<OutputTarget> target = OutputTarget::open(FileName::encodeToStd(path), &why);
    if (!target) {
        *error = FileName::decode(why);
        return false;
    }
    {
        // The QFile only borrows the target's descriptor (DontCloseHandle). The enclosing block
        // ends the QFile's life before commit is called.
        QFile file;
        if (!file.open(target->fd(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
            *error = file.errorString();
            return false;
        }
        QImageWriter writer(&file, "png");
        // The flush pushes Qt's buffered bytes to the descriptor before commit. On a DeviceError
        // the file's own error text says more than the writer's.
        if (!writer.write(image) || !file.flush()) {
            *error = writer.error() == QImageWriter::DeviceError ? file.errorString()
                                                                 : writer.errorString();
            return false;
        }
    }
    // Commit is reached only after the image has been written and flushed; every earlier return
    // leaves the target uncommitted.
    if (!target->commit(&why)) {
        *error = FileName::decode(why);
        return false;
    }
    return true;
}

int runWaveform(Application&, const QStringList& args, CliIo& io) {
    WaveformOptions options;
    if (const QString problem = parse(args, options); !problem.isEmpty()) {
        io.err << "tonewell waveform: " << problem << '\n' << kUsage;
        return Cli::kUsage;
    }

    AudioError error;
    std::shared_ptr<WaveformAudioContext> context =
        WaveformAudioContext::load(FileName::encodeToStd(options.input), &error);
    if (!context) {
        io.err << "tonewell: cannot draw the waveform of '" << options.input
               << "': " << FileName::decode(error.description) << Qt::endl;
        return Cli::kFailure;
    }
    const double rate = context->format().sampleRate;
    const int64_t total = context->totalSamples();
    // Seconds become sample indices by rounding. For example, --from 1.5 at 44100 Hz gives 66150.
    // A --to past the end is clamped to the total, so the drawing simply runs to the end of the
    // file.
    const int64_t first = options.from ? std::llround(*options.from * rate) : 0;
    const int64_t end =
        options.to ? std::min<int64_t>(total, std::llround(*options.to * rate)) : total;
    // A start at or past the last sample is a usage error, reported together with the file's
    // length in seconds.
    if (first >= total) {
        io.err << "tonewell waveform: --from " << *options.from << " is past the end of '"
               << options.input << "' (" << double(total) / rate << " s)\n"
               << kUsage;
        return Cli::kUsage;
    }

    WaveformRenderFormat format;
    // The format stays at its default type unless --log is given; the noise floor is then --floor
    // or the render default.
    if (options.logarithmic) {
        format.type = WaveformRenderFormat::Type::Logarithmic;
        format.noiseFloor = options.floor.value_or(WaveformRenderFormat::kDefaultNoiseFloor);
    }
    format.wavesColor = QColor::fromRgba(kWavesColor);
    format.exactSize = true;
    WaveformRenderOperation operation(context, QSizeF(options.width, options.height), first, end,
                                      format);
    std::optional<ProgressBar> progress;
    // The ProgressBar is built on the first report, because the total frame count only arrives
    // with it; isatty tells it whether stderr is a terminal. done() is called only if at least one
    // report came.
    const std::optional<QImage> image = operation.run([&](int64_t done, int64_t frames) {
        if (!progress)
            progress.emplace(io.err, frames, isatty(STDERR_FILENO));
        progress->update(done);
    });
    if (progress)
        progress->done();
    if (!image) {
        // When the operation recorded no error, the only remaining cause is that there was nothing
        // to draw at the requested size.
        io.err << "tonewell: cannot draw the waveform of '" << options.input << "': "
               << (operation.error() ? FileName::decode(operation.error().description)
                                     : QStringLiteral("there is nothing to draw at %1×%2")
                                           .arg(options.width)
                                           .arg(options.height))
               << Qt::endl;
        return Cli::kFailure;
    }
    QString why;
    if (!writePng(*image, options.output, &why)) {
        io.err << "tonewell: cannot write '" << options.output << "': " << why << Qt::endl;
        return Cli::kFailure;
    }
    return Cli::kOk;
}

} // namespace

CliCommand waveformCommand() {
    return {QStringLiteral("waveform"),
            QStringLiteral("waveform IN OUT.png  draw a file's waveform into a PNG image"),
            QStringLiteral(
                "Usage: tonewell waveform IN OUT.png [--width W] [--height H]\n"
                "                        [--log [--floor DB]] [--from S] [--to S]\n\n"
                "Draws the waveform of IN, or of the part from --from to --to seconds, into a\n"
                "PNG image of W × H pixels (1000 × 200 unless given; each 1 to 32768). Each\n"
                "column is the mean magnitude of its stretch of samples, drawn as a line about\n"
                "the middle, scaled so the loudest column fills the height. The file is read\n"
                "as it is drawn, so any length takes the same memory. OUT is replaced only\n"
                "when the image is complete.\n"
                "  --log       mean level in dB instead of the mean magnitude\n"
                "  --floor DB  the level drawn as silence with --log (below 0; -50 unless\n"
                "              given)\n"),
            runWaveform, true};
}

} // namespace tonewell
