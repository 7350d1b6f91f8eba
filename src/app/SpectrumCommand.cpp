/*
 * Reads one block of audio from a file and prints the visualizer's level, then its frequency
 * magnitudes, one number per line. runSpectrum parses its own arguments, opens the file, seeks to
 * the requested frame and reads up to fftLength frames. It then feeds that block through an
 * AudioVisualizer through the listeners, as the engine would deliver it. The visualizer's circle
 * holds the results once the buffer has been delivered, so the printing reads from it straight
 * afterwards.
 */
#include "app/Cli.h"
#include "engine/AudioVisualizer.h"
#include "engine/EngineListeners.h"
#include "platform/audio/file/AudioFile.h"
#include "platform/files/FileName.h"

#include <cmath>
#include <vector>

namespace tonewell {

namespace {

int runSpectrum(Application&, const QStringList& args, CliIo& io) {
    const QString usage = QStringLiteral("usage: tonewell spectrum IN [--at SECONDS]\n");
    QStringList positional;
    double at = 0;
    // A bare "--" ends option parsing and makes the rest positional, so a file named "-x" can be
    // given after it. A single "-" is positional as well.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--") {
            positional += args.mid(i + 1);
            break;
        }
        if (arg == u"--at") {
            // --at takes the next argument. A missing, unparsable or negative value is a usage
            // error.
            const auto seconds = i + 1 < args.size() ? Cli::parseNumber(args[++i]) : std::nullopt;
            if (!seconds || *seconds < 0) {
                io.err << "tonewell spectrum: --at needs a time in seconds from 0\n" << usage;
                return Cli::kUsage;
            }
            at = *seconds;
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            io.err << "tonewell spectrum: unknown option '" << arg << "'\n" << usage;
            return Cli::kUsage;
        } else {
            positional << arg;
        }
    }
    if (positional.size() != 1) {
        io.err << usage;
        return Cli::kUsage;
    }
    const QString& input = positional.front();

    AudioError error;
    const std::unique_ptr<AudioFile> file = AudioFile::open(FileName::encodeToStd(input), &error);
    if (!file) {
        io.err << "tonewell: cannot read '" << input << "': " << FileName::decode(error.description)
               << Qt::endl;
        return Cli::kFailure;
    }
    const AudioFormat format = file->processingFormat();
    // Seconds become a frame by rounding down: 1.5 s at 44100 Hz is frame 66150.
    const auto frame = static_cast<int64_t>(std::floor(at * format.sampleRate));
    // A start at or past the last frame is a usage error, and the message gives the file's length
    // in seconds.
    if (frame >= file->length()) {
        io.err << "tonewell spectrum: --at " << at << " is past the end of '" << input << "' ("
               << double(file->length()) / format.sampleRate << " s)\n";
        return Cli::kUsage;
    }
    // Room for fftLength interleaved frames across all channels.
    std::vector<float> block(size_t(AudioVisualizer::fftLength) * size_t(format.channels));
    int64_t frames = 0;
    // A failed seek leaves frames at 0, so it is reported along with the read failures below.
    if (file->seek(frame))
        frames = file->read(block.data(), AudioVisualizer::fftLength, &error);
    if (frames <= 0) {
        io.err << "tonewell: cannot read '" << input << "' at " << at
               << " s: " << FileName::decode(error.description) << Qt::endl;
        return Cli::kFailure;
    }

    // The block goes through the visualizer as a tapped block would; a short one (the file's
    // end) is padded with zeros there.
    EngineListeners listeners;
    AudioVisualizer visualizer(listeners);
    visualizer.start(VisualizerStyle::style5);
    // Only the frames actually read are passed, which can be fewer than fftLength near the end of
    // the file.
    listeners.deliverBuffer(PcmBuffer{block.data(), int(frames), format});
    const std::shared_ptr<AudioVisualizerCircle> circle = visualizer.circle();
    // The first line is the loudness value, then one line per frequency vertex.
    io.out << circle->loudnessMagnitude() << '\n';
    for (float magnitude : circle->latestFrequencyVertices())
        io.out << magnitude << '\n';
    io.out.flush();
    return Cli::kOk;
}

} // namespace

CliCommand spectrumCommand() {
    return {QStringLiteral("spectrum"),
            QStringLiteral("spectrum IN        the visualizer's level and spectrum of a block"),
            QStringLiteral(
                "Usage: tonewell spectrum IN [--at SECONDS]\n\n"
                "Reads the 1024 frames of IN that start at SECONDS (default 0) and prints what\n"
                "the visualizer makes of them, one number per line: first the level (0.3 for\n"
                "silence to 0.6 for full scale), then the magnitudes of the 512 frequency bins\n"
                "of channel 0, bin k being k × rate / 1024 Hz. No effects are applied. A block\n"
                "cut short by the end of the file is padded with silence.\n"),
            runSpectrum, true};
}

} // namespace tonewell
