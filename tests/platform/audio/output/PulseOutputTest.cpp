/*
 * Plays real audio through PulseOutput into a test PulseAudio server and records it back with
 * parec to check level, channel order, pitch and stream properties. It also checks that start and
 * stop can repeat and that losing the server ends playback without a crash. Tests are skipped when
 * no server answers, or fail instead when servicesRequired() says the services must be present.
 * Recorder runs a child process and reads its raw output, ToneSource produces the tone and counts
 * callbacks, and OwnDaemon starts a separate daemon through the project script so that one test
 * can kill it.
 */
#include "platform/audio/output/PulseOutput.h"

#include "platform/audio/output/ScopedEnv.h"
#include "support/TestAudio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <numbers>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tonewell {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Matches the rate parec records at, so one second of recording is 48000 frames.
constexpr double kRate = 48000;
constexpr double kToneHz = 1000;
constexpr double kLeftPeak = 0.5;   // -6 dBFS
constexpr double kRightPeak = 0.25; // -12 dBFS, so swapped channels show

using test::servicesRequired;

const char* const kHowToRun = "Run the tests through scripts/test, or first: "
                              "eval \"$(tests/services/pulseaudio.sh start)\"";

/// Runs a shell command and returns what it printed, or nullopt when it failed.
std::optional<std::string> commandOutput(const std::string& command) {
    // popen runs the command through the shell, and its stdout is read to end of file in chunks of
    // 4096 bytes.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return std::nullopt;
    }
    std::string out;
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, got);
    }
    // A nonzero pclose status, from a failed or killed command, gives nullopt even if output was
    // read.
    const int status = pclose(pipe);
    if (status != 0) {
        return std::nullopt;
    }
    return out;
}

/// A child process whose standard output we read; killed when it goes out of scope.
class Recorder {
public:
    // If pipe() fails, m_pid and m_fd stay -1, so the destructor does nothing and readFrames
    // returns an empty vector.
    explicit Recorder(std::vector<std::string> argv) {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        m_pid = fork();
        // In the child, the pipe's write end becomes stdout and both original descriptors are
        // closed.
        if (m_pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> args;
            for (auto& arg : argv) {
                // arg.data() gives the writable char* that execvp takes; argv is the constructor's
                // own copy and lives until exec.
                args.push_back(arg.data());
            }
            args.push_back(nullptr);
            execvp(args[0], args.data());
            // _exit skips the parent's atexit handlers and stdio flushes copied into the child;
            // 127 is the shell's "command not found" status.
            _exit(127);
        }
        // The parent closes its write end, so a read sees end of file once the child exits.
        close(fds[1]);
        m_fd = fds[0];
    }
    // SIGTERM followed by waitpid reaps the child, so no zombie is left.
    ~Recorder() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_fd >= 0) {
            close(m_fd);
        }
    }

    /// Reads `frames` stereo float frames, fewer when the child ends or the deadline passes.
    std::vector<float> readFrames(size_t frames, Clock::time_point deadline) {
        std::vector<float> data(frames * 2);
        const size_t bytes = data.size() * sizeof(float);
        auto* out = reinterpret_cast<char*>(data.data());
        size_t have = 0;
        // Loops until all bytes are in, the deadline passes, or the child's output ends.
        while (m_fd >= 0 && have < bytes && Clock::now() < deadline) {
            pollfd p{m_fd, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // poll waits at most the time left, clamped to zero; a timeout or an interrupted poll
            // just loops back to recheck the deadline.
            if (poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) {
                continue;
            }
            const ssize_t got = ::read(m_fd, out + have, bytes - have);
            // Zero means the child closed its output; a read error also ends reading.
            if (got <= 0) {
                break;
            }
            have += static_cast<size_t>(got);
        }
        // Rounds down to whole stereo frames, e.g. 20 bytes give 2 frames, that is 4 floats.
        data.resize(have / (2 * sizeof(float)) * 2);
        return data;
    }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
};

/// Plays a stereo 1 kHz tone, left at -6 dBFS and right at -12 dBFS, counting its calls.
/// Tests that share the sink but do not record it play it at gain 0, so they can run alongside.
struct ToneSource {
    // Scales both channels; gain 0 plays silence while calls still counts each callback.
    double gain = 1;
    double phase = 0;
    double rate = kRate;
    // Atomic because the output thread increments it while the test thread polls it.
    std::atomic<long> calls{0};

    AudioOutput::RenderCallback callback() {
        return [this](float* out, int frames) {
            // The phase advances 2π·1000/48000 per frame and wraps at 2π, so it stays small over
            // long runs.
            const double step = 2 * std::numbers::pi * kToneHz / rate;
            for (int i = 0; i < frames; ++i) {
                const double s = std::sin(phase);
                // Interleaved stereo: left at even indices, right at odd ones.
                out[2 * i] = static_cast<float>(gain * kLeftPeak * s);
                out[2 * i + 1] = static_cast<float>(gain * kRightPeak * s);
                phase = std::fmod(phase + step, 2 * std::numbers::pi);
            }
            ++calls;
        };
    }
};

// Decibel ratio, 0 when measured equals expected; a measured value twice the expected one gives
// about +6.
double dbError(double measured, double expected) {
    return 20 * std::log10(measured / expected);
}

class PulseOutputTest : public ::testing::Test {
protected:
    // Each test starts with the output opened; if opening fails, the test fails or is skipped
    // depending on servicesRequired().
    void SetUp() override {
        std::string error;
        if (output.open(&error)) {
            return;
        }
        if (servicesRequired()) {
            // FAIL() returns from SetUp, so the skip below is not reached.
            FAIL() << "The test PulseAudio server did not answer: " << error;
        }
        GTEST_SKIP() << "*** NO SOUND SERVER, real playback not tested: " << error << " "
                     << kHowToRun;
    }

    PulseOutput output;
};

TEST_F(PulseOutputTest, PlaysATonePreciselyIntoTheSink) {
    const auto sink = commandOutput("pactl get-default-sink");
    // rfind(..., 0) tests for a prefix, so the newline pactl prints after the sink name needs no
    // trimming.
    if (!sink || sink->rfind("tonewell_test", 0) != 0) {
        if (servicesRequired()) {
            FAIL() << "The default sink is not the test sink tonewell_test";
        }
        GTEST_SKIP() << "*** The server's default sink is not the test sink tonewell_test; "
                        "not playing a tone on a real device. "
                     << kHowToRun;
    }
    // PulseOutput must take the test sink's own 48 kHz stereo format.
    ASSERT_EQ(output.format(), (AudioFormat{kRate, 2})) << "the sink's own rate was not taken";

    // The null sink renders up to two seconds ahead while idle, so a fresh recording first
    // waits that out; the tone starts only once the sink runs steadily, and the recording is
    // read without pause so the pipe never backs up.
    Recorder parec({"parec", "-d", "tonewell_test.monitor", "--format=float32le", "--rate=48000",
                    "--channels=2", "--raw", "--latency-msec=20"});
    // One frame (two floats) back shows that parec has started delivering.
    ASSERT_EQ(parec.readFrames(1, Clock::now() + 5s).size(), 2u) << "parec recorded nothing";

    ToneSource tone;
    std::string error;
    ASSERT_TRUE(output.start(tone.callback(), &error)) << error;
    EXPECT_TRUE(output.isRunning());

    // Reads 10 ms chunks (480 frames at 48 kHz) until a sample above 0.1 shows the tone has
    // arrived; both channel peaks are above that.
    constexpr size_t kChunk = 480;
    const auto deadline = Clock::now() + 5s;
    bool heard = false;
    while (!heard && Clock::now() < deadline) {
        for (float sample : parec.readFrames(kChunk, deadline)) {
            heard = heard || std::abs(sample) > 0.1f;
        }
    }
    ASSERT_TRUE(heard) << "the tone never reached the sink";
    constexpr auto kFrames = static_cast<size_t>(kRate);
    // Discards 9600 frames (0.2 s) after the tone's onset before measuring.
    parec.readFrames(static_cast<size_t>(kRate * 0.2), Clock::now() + 5s);
    const std::vector<float> samples = parec.readFrames(kFrames, Clock::now() + 5s);
    ASSERT_EQ(samples.size(), kFrames * 2) << "parec recorded too little";
    EXPECT_TRUE(output.isRunning());

    // The sink input's properties must show the role, application name and media name of the
    // stream.
    const auto inputs = commandOutput("pactl list sink-inputs");
    ASSERT_TRUE(inputs.has_value());
    EXPECT_THAT(*inputs, HasSubstr("media.role = \"music\""));
    EXPECT_THAT(*inputs, HasSubstr("application.name = \"Tonewell\""));
    EXPECT_THAT(*inputs, HasSubstr("media.name = \"Tonewell\""));

    double left = 0;
    double right = 0;
    std::vector<double> crossings; // rising zero crossings of the left channel, in frames
    for (size_t i = 0; i < kFrames; ++i) {
        const float previous = i > 0 ? samples[2 * (i - 1)] : 0.0f;
        const float current = samples[2 * i];
        left += current * current;
        right += samples[2 * i + 1] * samples[2 * i + 1];
        if (i > 0 && previous < 0 && current >= 0) {
            // Linear interpolation: the crossing lies previous / (previous - current) of the way
            // from i - 1 to i, e.g. -0.1 then 0.3 gives i - 1 + 0.25.
            crossings.push_back(static_cast<double>(i - 1) + previous / (previous - current));
        }
    }
    // A sine of peak A has an RMS of A/√2, so the expected values are about 0.354 on the left and
    // 0.177 on the right, each within 1 dB.
    const double leftRms = std::sqrt(left / kFrames);
    const double rightRms = std::sqrt(right / kFrames);
    EXPECT_NEAR(dbError(leftRms, kLeftPeak / std::sqrt(2.0)), 0, 1.0) << "left RMS " << leftRms;
    EXPECT_NEAR(dbError(rightRms, kRightPeak / std::sqrt(2.0)), 0, 1.0) << "right RMS " << rightRms;

    // The median period ignores the odd underrun a loaded machine may cause.
    ASSERT_GT(crossings.size(), kToneHz / 2);
    // One second of a 1 kHz tone holds about 1000 rising crossings, so more than 500 shows that
    // the tone is mostly intact.
    std::vector<double> periods;
    for (size_t i = 1; i < crossings.size(); ++i) {
        periods.push_back(crossings[i] - crossings[i - 1]);
    }
    // nth_element puts the median at the middle index without a full sort.
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    // The frequency is the rate divided by the median period, e.g. 48000 / 48 frames = 1000 Hz,
    // with 2 Hz allowed.
    EXPECT_NEAR(kRate / periods[periods.size() / 2], kToneHz, 2.0);

    output.stop();
    EXPECT_FALSE(output.isRunning());
    // A block of the next stream comes after any block the stopped one could still ask for.
    const long callsAtStop = tone.calls;
    ToneSource next;
    next.gain = 0;
    // The second tone plays silence; once it has been called twice, the first tone's count must
    // not have moved.
    ASSERT_TRUE(output.start(next.callback(), &error)) << error;
    ASSERT_TRUE(test::waitUntil([&] { return next.calls >= 2; }, 5000));
    output.stop();
    EXPECT_EQ(tone.calls, callsAtStop) << "the callback ran after stop()";
}

TEST_F(PulseOutputTest, CanStartAgainAfterStop) {
    // Two start/stop cycles on one opened output, each silent, and each must get at least one
    // callback.
    for (int run = 0; run < 2; ++run) {
        ToneSource tone;
        tone.gain = 0;
        std::string error;
        ASSERT_TRUE(output.start(tone.callback(), &error)) << error;
        test::waitUntil([&] { return tone.calls > 0; }, 3000);
        // The wait's result is ignored, so this check reports a run that never got a callback.
        EXPECT_GT(tone.calls, 0) << "run " << run;
        output.stop();
    }
}

/// A second private daemon, started with the same script scripts/test uses, that the test may
/// kill.
class OwnDaemon {
public:
    OwnDaemon() {
        // Without TONEWELL_SOURCE_DIR the script cannot be found, so m_why is set and started()
        // stays false.
        const char* source = std::getenv("TONEWELL_SOURCE_DIR");
        if (!source) {
            m_why = "TONEWELL_SOURCE_DIR is not set";
            return;
        }
        std::string pattern = (fs::temp_directory_path() / "tonewell-pa-XXXXXX").string();
        // The daemon's runtime files go into a fresh temporary directory, passed to the script as
        // TONEWELL_TEST_RUNTIME.
        m_dir = mkdtemp(pattern.data());
        m_script = fs::path(source) / "tests/services/pulseaudio.sh";
        // The paths are single-quoted so that spaces in them do not split shell words.
        const auto out = commandOutput("TONEWELL_TEST_RUNTIME='" + m_dir.string() + "' '" +
                                       m_script.string() + "' start");
        if (!out) {
            m_why = "tests/services/pulseaudio.sh start failed";
            return;
        }
        // Lines look like: export NAME='value'
        size_t at = 0;
        // Each export NAME='value' line goes into m_env; lines without that prefix or an '=' are
        // skipped, and one pair of surrounding single quotes is stripped.
        while (at < out->size()) {
            size_t end = out->find('\n', at);
            if (end == std::string::npos) {
                end = out->size();
            }
            std::string line = out->substr(at, end - at);
            at = end + 1;
            if (line.rfind("export ", 0) != 0 || line.find('=') == std::string::npos) {
                continue;
            }
            const size_t eq = line.find('=');
            std::string value = line.substr(eq + 1);
            if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
                value = value.substr(1, value.size() - 2);
            }
            // 7 is the length of "export ", so the name is the text from there to '=', e.g. export
            // PULSE_SERVER='unix:/x' stores PULSE_SERVER as unix:/x.
            m_env[line.substr(7, eq - 7)] = value;
        }
    }
    // m_dir is empty only when no source directory was given, and then there is no daemon to stop.
    ~OwnDaemon() {
        if (!m_dir.empty()) {
            // Name our own pid file: the environment may carry the shared daemon's.
            commandOutput("TONEWELL_PULSE_PIDFILE='" + (m_dir / "pulseaudio.pid").string() + "' '" +
                          m_script.string() + "' stop");
            fs::remove_all(m_dir);
        }
    }

    // The daemon counts as started once the script printed a PULSE_SERVER export.
    bool started() const { return m_env.count("PULSE_SERVER") != 0; }
    const std::string& why() const { return m_why; }
    std::string env(const std::string& name) const {
        const auto it = m_env.find(name);
        return it == m_env.end() ? std::string() : it->second;
    }
    // Sends SIGKILL to the pid in the pid file the script reported, so the server dies with no
    // clean shutdown; an unreadable file or a pid that is not positive does nothing.
    void kill() const {
        std::ifstream pidFile(env("TONEWELL_PULSE_PIDFILE"));
        pid_t pid = 0;
        if (pidFile >> pid && pid > 0) {
            ::kill(pid, SIGKILL);
        }
    }

private:
    fs::path m_dir;
    fs::path m_script;
    std::string m_why;
    std::map<std::string, std::string> m_env;
};

TEST(PulseOutputServerLoss, StopsRunningWithoutCrashingWhenTheServerDies) {
    OwnDaemon daemon;
    if (!daemon.started()) {
        if (servicesRequired()) {
            FAIL() << "Could not start a private PulseAudio daemon: " << daemon.why();
        }
        GTEST_SKIP() << "*** Could not start a private PulseAudio daemon (" << daemon.why()
                     << "); server loss not tested. " << kHowToRun;
    }
    // Points this process's PulseAudio client at the private daemon, with its cookie for
    // authentication.
    test::ScopedEnv server("PULSE_SERVER", daemon.env("PULSE_SERVER"));
    test::ScopedEnv cookie("PULSE_COOKIE", daemon.env("PULSE_COOKIE"));

    PulseOutput output;
    std::string error;
    ASSERT_TRUE(output.open(&error)) << error;
    ToneSource tone;
    ASSERT_TRUE(output.start(tone.callback(), &error)) << error;
    ASSERT_TRUE(test::waitUntil([&] { return tone.calls > 0; }, 3000));

    daemon.kill();
    // The output must notice the lost connection on its own and stop running within 5 seconds.
    EXPECT_TRUE(test::waitUntil([&] { return !output.isRunning(); }, 5000));

    output.stop();
    // stop() after the loss must be harmless, and a later start must fail with an error that
    // mentions the lost server.
    EXPECT_FALSE(output.start(tone.callback(), &error));
    EXPECT_THAT(error, HasSubstr("lost"));
}

} // namespace
} // namespace tonewell
