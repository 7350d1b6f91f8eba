/*
 * Checks how createAudioOutput handles output names. Unknown, wrongly cased or malformed names
 * return null with an error that says why, "null" and "wav:PATH" give outputs of fixed formats,
 * and "pulse" or the empty automatic choice are tested against an address where no PulseAudio
 * server answers. PULSE_SERVER is set through ScopedEnv to a socket path inside a temporary
 * directory. That path is either absent or a listening socket that never replies, so no test needs
 * a real sound server.
 */
#include "platform/audio/output/AudioOutput.h"
#include "platform/audio/output/ScopedEnv.h"

#include <chrono>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tonewell {
namespace {

using test::ScopedEnv;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Creates a unique directory under the system temp directory with mkdtemp, which fills in the
// XXXXXX in place, and removes it with all its contents on destruction.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "tonewell-output-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// One rejected name; errorPart only needs to appear somewhere in the error text.
struct BadName {
    std::string label; ///< test name suffix
    std::string name;
    std::string errorPart;
};

// Makes gtest print a parameter as its quoted name in failure messages instead of as raw bytes.
void PrintTo(const BadName& bad, std::ostream* out) {
    *out << '"' << bad.name << '"';
}

class FactoryRejects : public ::testing::TestWithParam<BadName> {};

TEST_P(FactoryRejects, ReturnsNothingAndSaysWhy) {
    std::string notice;
    std::string error;
    EXPECT_EQ(createAudioOutput(GetParam().name, &notice, &error), nullptr);
    EXPECT_THAT(error, HasSubstr(GetParam().errorPart));
}

// The last argument turns each label into the case's name suffix, e.g.
// Names/FactoryRejects.Unknown.
INSTANTIATE_TEST_SUITE_P(
    Names, FactoryRejects,
    ::testing::Values(BadName{"Unknown", "bogus",
                              "Unknown audio output 'bogus' (use pulse, null or wav:PATH)"},
                      BadName{"NamesAreCaseSensitive", "Pulse", "Unknown audio output 'Pulse'"},
                      BadName{"WavWithoutPath", "wav:", "wav:PATH"},
                      BadName{"WavInMissingFolder", "wav:/nonexistent-tonewell-dir/out.wav",
                              "/nonexistent-tonewell-dir/out.wav"}),
    [](const ::testing::TestParamInfo<BadName>& param) { return param.param.label; });

TEST(Factory, NullIsOpenedAt44kStereo) {
    std::string error;
    // A null notice pointer is accepted.
    auto output = createAudioOutput("null", nullptr, &error);
    ASSERT_NE(output, nullptr) << error;
    EXPECT_EQ(output->name(), "null");
    EXPECT_EQ(output->format(), (AudioFormat{44100, 2}));
    EXPECT_GT(output->maxBlockFrames(), 0);
}

TEST(Factory, WavNameGivesTheFile) {
    TempDir dir;
    std::string error;
    auto output = createAudioOutput("wav:" + (dir.path() / "out.wav").string(), nullptr, &error);
    ASSERT_NE(output, nullptr) << error;
    EXPECT_EQ(output->name(), "wav");
    EXPECT_EQ(output->format(), (AudioFormat{48000, 2}));
}

// Without a server at the address, "pulse" fails quickly and "" falls back to the null output.
class NoServer : public ::testing::Test {
protected:
    TempDir dir;
    // dir is declared first, so it is constructed before server reads its path.
    ScopedEnv server{"PULSE_SERVER", "unix:" + (dir.path() / "no-such-socket").string()};
};

TEST_F(NoServer, PulseFailsFastWithAnError) {
    std::string error;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(createAudioOutput("pulse", nullptr, &error), nullptr);
    // A socket path with nothing at it must fail well within three seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
    EXPECT_THAT(error, HasSubstr("sound server"));
}

TEST_F(NoServer, AutomaticChoiceFallsBackToNullWithANotice) {
    std::string notice;
    std::string error;
    auto output = createAudioOutput("", &notice, &error);
    ASSERT_NE(output, nullptr) << error;
    EXPECT_EQ(output->name(), "null");
    // The notice puts the reason in parentheses, so only the fixed text around it is checked.
    EXPECT_THAT(notice, HasSubstr("No sound server answered ("));
    EXPECT_THAT(notice, HasSubstr("); playing on the null output."));
}

// A socket that accepts connections but never speaks: only a timeout gets us out.
TEST(Factory, PulseGivesUpOnAServerThatNeverAnswers) {
    TempDir dir;
    const std::string socketPath = (dir.path() / "silent").string();
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy leaves the last byte of sun_path alone and the value-initialised address keeps it zero,
    // so the path stays NUL-terminated; a longer path would be cut short.
    socketPath.copy(address.sun_path, sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Connections wait in the backlog of 4 but are never accepted or answered, so
    // createAudioOutput can only get out through its own timeout.
    ASSERT_EQ(listen(fd, 4), 0);
    ScopedEnv server("PULSE_SERVER", "unix:" + socketPath);

    std::string error;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(createAudioOutput("pulse", nullptr, &error), nullptr);
    // Five seconds bounds how long the client may wait on the silent socket.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    EXPECT_THAT(error, HasSubstr("did not answer"));
    close(fd);
}

} // namespace
} // namespace tonewell
