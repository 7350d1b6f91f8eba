/*
 * Cuts a clip out of a file and saves it through the same TrimmerScreen the trimmer screen uses.
 * parse checks the options. runTrim loads the track, checks the times against its length and the
 * minimum clip length, applies the selection, the fades and the name, then calls save and runs a
 * local event loop until saveFinished. The screen's signals become lines on the output and error
 * streams and set the exit status. During the export, InterruptGuard turns SIGINT and SIGTERM into
 * a flag that a timer polls in order to cancel, and a cancelled save exits with 130.
 */
#include "app/Application.h"
#include "app/Cli.h"
#include "app/ProgressBar.h"
#include "store/DirectoryManager.h"
#include "store/Track.h"
#include "ui/TrimmerScreen.h"

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <csignal>
#include <optional>
#include <unistd.h>

namespace tonewell {

namespace {

// The shell convention for a process ended by SIGINT, 128 plus signal 2.
constexpr int kInterrupted = 130;
// The bar counts screen.progress() times this value against a total of the same value.
constexpr int kProgressSteps = 1000;
constexpr int kInterruptPollMs = 20;

const char* const kUsage = "usage: tonewell trim IN --from S --to S [--fade-in S] [--fade-out S] "
                           "[--name NAME]\n";

// Written only by the signal handler, which stores the flag and does nothing else. The timer reads
// it on the main thread.
std::atomic<bool> g_interrupted{false};

extern "C" void onTrimInterrupt(int) {
    g_interrupted.store(true);
}

struct TrimOptions {
    QString input;
    std::optional<double> from;
    std::optional<double> to;
    std::optional<double> fadeIn;
    std::optional<double> fadeOut;
    std::optional<QString> name;
};

// Missing text, unparsable text, infinity and NaN all give nullopt; ok stays false when the text
// is absent.
std::optional<double> parseSeconds(const std::optional<QString>& text) {
    bool ok = false;
    const double value = text ? text->toDouble(&ok) : 0;
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

/// Parses the arguments; returns an error message on a usage error.
QString parse(const QStringList& args, TrimOptions& options) {
    Cli::OptionWalker walk(args);
    while (const std::optional<QString> option = walk.nextOption()) {
        const QString& arg = *option;
        if (arg == u"--from" || arg == u"--to") {
            const std::optional<double> seconds = parseSeconds(walk.value());
            // Negative times are rejected here; times past the end are checked in runTrim once the
            // track length is known.
            if (!seconds || *seconds < 0)
                return QStringLiteral("%1 needs a time in seconds, 0 or more").arg(arg);
            (arg == u"--from" ? options.from : options.to) = *seconds;
        } else if (arg == u"--fade-in" || arg == u"--fade-out") {
            const std::optional<double> seconds = parseSeconds(walk.value());
            // A fade longer than TrimmerScreen::kLongestFade is a usage error.
            if (!seconds || *seconds < 0 || *seconds > TrimmerScreen::kLongestFade)
                return QStringLiteral("%1 needs a length in seconds from 0 to 5").arg(arg);
            (arg == u"--fade-in" ? options.fadeIn : options.fadeOut) = *seconds;
        } else if (arg == u"--name") {
            options.name = walk.value();
            if (!options.name)
                return QStringLiteral("--name needs a name");
            // A blank name skips the clip-name check. The untrimmed text is still kept and later
            // passed to rename.
            if (const QString name = options.name->trimmed(); !name.isEmpty()) {
                if (const std::optional<QString> problem = clipNameProblem(name))
                    return QStringLiteral("--name: %1").arg(*problem);
            }
        } else {
            return QStringLiteral("unknown option '%1'").arg(arg);
        }
    }
    const QStringList& positional = walk.positional();
    if (positional.size() != 1)
        return QStringLiteral("give one input file");
    if (!options.from || !options.to)
        return QStringLiteral("give the clip's start and end with --from and --to");
    // Equal times are rejected too, so the clip always has a positive length before the minimum
    // check.
    if (*options.to <= *options.from)
        return QStringLiteral("--to must come after --from");
    options.input = positional[0];
    return {};
}

/// Catches Ctrl-C (and a SIGTERM) while it lives, to cancel instead of dying.
class InterruptGuard {
public:
    // Clears any flag left by an earlier guard, then installs the handler for both signals and
    // keeps the previous actions for the destructor to put back.
    InterruptGuard() {
        g_interrupted.store(false);
        struct sigaction action {};
        action.sa_handler = onTrimInterrupt;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &m_previousInt);
        ::sigaction(SIGTERM, &action, &m_previousTerm);
    }
    ~InterruptGuard() {
        ::sigaction(SIGINT, &m_previousInt, nullptr);
        ::sigaction(SIGTERM, &m_previousTerm, nullptr);
    }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    struct sigaction m_previousInt {};
    struct sigaction m_previousTerm {};
};

int runTrim(Application& app, const QStringList& args, CliIo& io) {
    TrimOptions options;
    if (const QString problem = parse(args, options); !problem.isEmpty()) {
        io.err << "tonewell trim: " << problem << '\n' << kUsage;
        return Cli::kUsage;
    }
    DirectoryManager& directories = app.directoryManager();
    const std::optional<QString> documents = directories.documentsFolder();
    if (!documents) {
        io.err << "tonewell trim: there is no documents folder to save into" << Qt::endl;
        return Cli::kFailure;
    }
    // The music folder is the target folder, and it is created if needed; the documents folder was
    // required just above.
    const QString music = directories.ensureMusicFolder();
    // Titled with its file name, as a file played from the command line is.
    const TrackRef track = Track::forLocalFile(options.input);
    TrimmerScreen screen(options.input, track->title.value_or(QString()),
                         track->artistName.value_or(QString()), music, *documents);
    // The screen's pauses give its alert view time to animate; a terminal has none.
    screen.setMessageDelays(0, 0);
    QString error;
    if (!screen.loadTrack(&error)) {
        io.err << "tonewell trim: cannot read '" << options.input << "': " << error << Qt::endl;
        return Cli::kFailure;
    }

    TrimmerView& trimmer = *screen.trimmer();
    const double length = trimmer.trackSeconds();
    // --from must lie strictly inside the track, while --to may equal its length. When both are
    // out, the message names --from.
    if (*options.from >= length || *options.to > length) {
        io.err << "tonewell trim: --" << (*options.from >= length ? "from " : "to ")
               << (*options.from >= length ? *options.from : *options.to) << " is past the end of '"
               << options.input << "' (" << length << " s)\n"
               << kUsage;
        return Cli::kUsage;
    }
    trimmer.setTrimmerType(RingtoneTrimmerType::custom);
    // The minimum is read after the trimmer type is set to custom.
    if (*options.to - *options.from < trimmer.minimumDurationForRingtone()) {
        io.err << "tonewell trim: the clip must be at least "
               << trimmer.minimumDurationForRingtone() << " s long\n"
               << kUsage;
        return Cli::kUsage;
    }
    trimmer.selectSeconds(*options.from, *options.to);
    if (options.fadeIn) {
        // Each fade is switched on with its tap action before its length is set.
        screen.fadeInTapped();
        screen.setFadeInDuration(*options.fadeIn);
    }
    if (options.fadeOut) {
        screen.fadeOutTapped();
        screen.setFadeoutDuration(*options.fadeOut);
    }
    if (options.name)
        screen.rename(*options.name);

    const TrimPlan plan = screen.plan();
    // The plan says which fades the screen will drop. Each dropped fade gets its own warning, and
    // the save still goes ahead. With both dropped the loop runs twice, fade-in at i 0 and
    // fade-out at i 1; with only the fade-out dropped, in is false and the single pass names the
    // fade-out.
    if (plan.fadeInDropped || plan.fadeOutDropped) {
        const bool in = plan.fadeInDropped;
        for (int i = 0; i < (in && plan.fadeOutDropped ? 2 : 1); ++i) {
            const bool fadeIn = in && i == 0;
            io.err << "tonewell trim: the " << (fadeIn ? "fade-in" : "fade-out") << " of "
                   << (fadeIn ? screen.fadeInDuration() : screen.fadeoutDuration())
                   << " s is longer than half the clip (" << plan.croppedDuration
                   << " s) and is left out" << Qt::endl;
        }
    }

    // Any alert sets the status to failure, but only saveFinished quits the loop.
    int status = Cli::kOk;
    QEventLoop loop;
    QObject::connect(&screen, &TrimmerScreen::alertRequested,
                     [&](const QString& title, const QString& message) {
                         io.err << title << ": " << message << Qt::endl;
                         status = Cli::kFailure;
                     });
    QObject::connect(&screen, &TrimmerScreen::trimAlertRequested, [&](const QString& text) {
        io.err << text;
        if (!screen.lastError().isEmpty())
            io.err << " (" << screen.lastError() << ')';
        io.err << Qt::endl;
        status = Cli::kFailure;
    });
    QObject::connect(&screen, &TrimmerScreen::messageShown,
                     [&](const QString& text) { io.out << text << Qt::endl; });
    // A cancelled outcome overrides the status with 130, whatever the alerts set.
    QObject::connect(&screen, &TrimmerScreen::saveFinished, [&](int outcome) {
        if (outcome == int(TrimExport::Outcome::Cancelled))
            status = kInterrupted;
        loop.quit();
    });
    ProgressBar progress(io.err, kProgressSteps, isatty(STDERR_FILENO));
    // Progress is drawn only while the screen reports that it is busy.
    QObject::connect(&screen, &TrimmerScreen::changed, [&] {
        if (screen.isBusy())
            progress.update(int64_t(screen.progress() * kProgressSteps));
    });

    // Signals are caught only from here until runTrim returns. The timer checks the flag every
    // kInterruptPollMs and asks the screen to cancel the export.
    InterruptGuard guard;
    QTimer interrupts;
    QObject::connect(&interrupts, &QTimer::timeout, [&] {
        if (g_interrupted.load())
            screen.cancelExport();
    });
    interrupts.start(kInterruptPollMs);

    // When save finishes or fails synchronously, the screen is no longer busy and the loop never
    // runs. A status still at kOk in that case means no outcome was reported, and it counts as
    // failure.
    screen.save();
    if (screen.isBusy())
        loop.exec();
    else if (status == Cli::kOk)
        status = Cli::kFailure;
    progress.done();
    // Only on success is the saved file name printed, on standard output.
    if (status == Cli::kOk)
        io.out << screen.savedFileName() << Qt::endl;
    return status;
}

} // namespace

// The help text states the rules runTrim and the screen apply, and the exit code 130 comes from
// kInterrupted.
CliCommand trimCommand() {
    return {QStringLiteral("trim"),
            QStringLiteral("trim IN --from S --to S  save a clip of a file as NAME.m4a in the "
                           "music folder"),
            QStringLiteral(
                "Usage: tonewell trim IN --from S --to S [--fade-in S] [--fade-out S]\n"
                "                    [--name NAME]\n\n"
                "Cuts the clip from --from to --to seconds out of IN and saves it as AAC in\n"
                "NAME.m4a in the music folder, where the Downloads tab lists it. The times are\n"
                "cut to whole seconds (12.7 to 40.9 saves 12 to 40); the clip is at least 4 s\n"
                "long (or the whole of a shorter file). NAME is IN's file name unless given;\n"
                "an existing file of that name in the music folder, whatever its extension,\n"
                "is never replaced. The clip keeps IN's artist, album and cover.\n"
                "  --fade-in S   fade in over S seconds (0 to 5): over twice that while it is\n"
                "                under half the clip\n"
                "  --fade-out S  fade out over the last S seconds (0 to 5)\n"
                "A fade longer than half the clip is left out, and said so. Prints \"Saved to\n"
                "Downloads\" and then the saved file's name. Ctrl-C cancels (exit 130) and\n"
                "leaves nothing behind.\n"),
            runTrim, true};
}

} // namespace tonewell
