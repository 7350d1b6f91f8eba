/*
 * Tests that OutputTarget writes through a temporary file and then commits it to the destination,
 * and that TemporaryFile names, sweeping and signal cleanup behave. Each test works in its own
 * Folder. writeThrough runs the full sequence a caller needs: open, write to fd(), then commit,
 * returning any error text. The tests end by listing the folder's entries, which shows that commit
 * leaves no temporary behind and that links, FIFOs and open descriptors keep their kind and inode.
 */
#include "platform/files/OutputTarget.h"

#include "platform/files/TemporaryFile.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tonewell {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the system temp directory, deleted with all its contents on destruction, so
// entries() sees only what one test made.
class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "tonewell-target-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, which is why the pattern is a mutable string
        // passed by data().
        m_path = ::mkdtemp(pattern.data());
    }
    ~Folder() { fs::remove_all(m_path); }
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    const fs::path& path() const { return m_path; }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_path))
            names.push_back(entry.path().filename().string());
        // Sorted so tests can compare against a literal list whatever order the directory yields.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path m_path;
};

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

/// Writes `text` to `path` through a target; the error text, empty on success.
std::string writeThrough(const std::string& path, const std::string& text) {
    std::string error;
    auto target = OutputTarget::open(path, &error);
    if (!target)
        return error;
    // A partial write gets its own error text, so the test fails here rather than committing
    // truncated content.
    if (::write(target->fd(), text.data(), text.size()) != ssize_t(text.size()))
        return "short write";
    return target->commit(&error) ? std::string() : error;
}

// Used to show a file was written in place: replacing it by rename would give the name a different
// inode.
ino_t inode(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(OutputTarget, filesAreReplacedWhileLinksDevicesAndFifosStay) {
    Folder dir;
    // A regular file: replaced whole, with its permissions.
    writeFile(dir.file("old.wav"), "an older and longer file");
    ::chmod(dir.file("old.wav").c_str(), 0640);
    // The old file is longer than "new", so equal contents prove no old bytes were left past the
    // new end.
    EXPECT_EQ(writeThrough(dir.file("old.wav"), "new"), "");
    EXPECT_EQ(contents(dir.file("old.wav")), "new");
    // 0640 is owner read and write plus group read, so the committed file took the destination's
    // mode, not the temporary's.
    EXPECT_EQ(fs::status(dir.file("old.wav")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A link, relative and through another link: the file it names is written, the links stay.
    writeFile(dir.file("real.wav"), "before");
    fs::create_symlink("real.wav", dir.file("link.wav"));
    // link2 holds an absolute path to link.wav, which holds the relative "real.wav". That relative
    // target must resolve against the link's folder.
    fs::create_symlink(dir.file("link.wav"), dir.file("link2.wav"));
    EXPECT_EQ(writeThrough(dir.file("link2.wav"), "after"), "");
    EXPECT_TRUE(fs::is_symlink(dir.file("link.wav")));
    EXPECT_TRUE(fs::is_symlink(dir.file("link2.wav")));
    EXPECT_EQ(contents(dir.file("real.wav")), "after");

    // A link to a name not there yet: the name is made.
    fs::create_symlink("made.wav", dir.file("dangling.wav"));
    EXPECT_EQ(writeThrough(dir.file("dangling.wav"), "made"), "");
    EXPECT_TRUE(fs::is_symlink(dir.file("dangling.wav")));
    EXPECT_EQ(contents(dir.file("made.wav")), "made");

    // A FIFO is written into, and is still a FIFO after.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing blocks until a reader opens it, so a reader thread is needed. It
    // reads until the writer closes.
    std::thread reader([&] { received = contents(dir.file("fifo")); });
    EXPECT_EQ(writeThrough(dir.file("fifo"), "through the pipe"), "");
    reader.join();
    EXPECT_EQ(received, "through the pipe");
    EXPECT_TRUE(fs::is_fifo(dir.file("fifo")));

    // An open file named through /dev/fd (as /dev/stdout is) is written where it stands, as a
    // shell's ">>" asked, not replaced.
    writeFile(dir.file("opened.wav"), "shell redirect, ");
    // O_APPEND with the same file reached through /dev/fd/N. An unchanged inode and appended text
    // show the descriptor was written, not the name replaced.
    const int fd = ::open(dir.file("opened.wav").c_str(), O_WRONLY | O_APPEND);
    const ino_t before = inode(dir.file("opened.wav"));
    EXPECT_EQ(writeThrough("/dev/fd/" + std::to_string(fd), "appended"), "");
    ::close(fd);
    EXPECT_EQ(inode(dir.file("opened.wav")), before);
    EXPECT_EQ(contents(dir.file("opened.wav")), "shell redirect, appended");

    // A folder cannot be a target, and the error says why.
    EXPECT_NE(writeThrough(dir.path().string(), "x").find("it is a folder"), std::string::npos);
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"dangling.wav", "fifo", "link.wav", "link2.wav", "made.wav",
                                        "old.wav", "opened.wav", "real.wav"}))
        << "no temporary file is left";
}

// The target name is 255 bytes, the common limit for one name. The temporary must stay under 40,
// so it is not the target's name with a suffix added.
TEST(OutputTarget, aNameOfTheLongestLengthWorksWithAShortTemporaryName) {
    Folder dir;
    const std::string name(255, 'n');
    std::string error;
    auto target = OutputTarget::open(dir.file(name), &error);
    ASSERT_TRUE(target) << error;
    // While the target is open, only the temporary exists. The real name appears at commit.
    ASSERT_EQ(dir.entries().size(), 1u);
    EXPECT_TRUE(TemporaryFile::isTemporaryName(dir.entries()[0]));
    EXPECT_LT(dir.entries()[0].size(), 40u);
    ASSERT_TRUE(target->commit(&error)) << error;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{name});
}

// The accepted shape is ".tonewell-<positive pid>-<six lowercase letters or digits>.part". The
// table rejects five characters, capitals, a negative or non-numeric pid, no leading dot and a
// longer suffix.
TEST(TemporaryFile, namesAreRecognisedOnlyInTheirOwnShape) {
    const struct {
        const char* name;
        long pid; // 0: not ours
    } cases[] = {
        {".tonewell-123-abc123.part", 123}, {".tonewell-1-zzzzzz.part", 1},
        {".tonewell-123-abc12.part", 0},    {".tonewell-123-ABC123.part", 0},
        {".tonewell--5-abc123.part", 0},    {".tonewell-x-abc123.part", 0},
        {".song.wav.part-abc123", 0},       {"tonewell-123-abc123.part", 0},
        {".tonewell-123-abc123.part2", 0},
    };
    for (const auto& c : cases) {
        long pid = 0;
        // The pid out-parameter is checked only for names that are accepted.
        EXPECT_EQ(TemporaryFile::isTemporaryName(c.name, &pid), c.pid != 0) << c.name;
        if (c.pid != 0) {
            EXPECT_EQ(pid, c.pid) << c.name;
        }
    }
}

/// A pid that no process has: a child's, once it has been waited for.
pid_t deadPid() {
    // Once the child has been reaped, its pid belongs to no process.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(TemporaryFile, staleFilesOfOursGoAndLiveOnesStay) {
    Folder dir;
    const std::string dead = ".tonewell-" + std::to_string(deadPid()) + "-abc123.part";
    const std::string live = ".tonewell-" + std::to_string(::getppid()) + "-abc123.part";
    // An earlier process that had our pid left this one; nothing holds it.
    const std::string reused = ".tonewell-" + std::to_string(::getpid()) + "-zzz999.part";
    // ".tonewell-1-abc.part" has a three-character suffix and the last name has another shape.
    // Both are not ours, so they must survive.
    for (const std::string& name : {dead, live, reused, std::string(".tonewell-1-abc.part"),
                                    std::string(".song.wav.part-abc123")})
        writeFile(dir.file(name), "partial");
    auto ours = TemporaryFile::create(dir.path().string()); // sweeps the folder first
    ASSERT_TRUE(ours);
    EXPECT_FALSE(fs::exists(dir.file(dead)));
    EXPECT_FALSE(fs::exists(dir.file(reused)));
    EXPECT_TRUE(fs::exists(dir.file(live)));
    EXPECT_TRUE(fs::exists(dir.file(".tonewell-1-abc.part")));
    EXPECT_TRUE(fs::exists(dir.file(".song.wav.part-abc123")));

    // Returns the number removed. Nothing stale is left, and the open file of this process is not
    // counted.
    EXPECT_EQ(TemporaryFile::removeStale(dir.path().string()), 0);
    EXPECT_TRUE(fs::exists(ours->path())) << "this process's own file is in use";
    const std::string path = ours->path();
    // Destroying the owner deletes its file.
    ours.reset();
    EXPECT_FALSE(fs::exists(path));
}

// The child makes two files and then waits for a signal. The cleanup must still let the signal
// kill the child, as the status check shows.
TEST(TemporaryFile, aTerminatingSignalRemovesTheFilesAndStillTerminates) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        Folder dir;
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            auto first = TemporaryFile::create(dir.path().string());
            auto second = TemporaryFile::create(dir.path().string());
            const char ok = first && second ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            for (;;)
                ::pause();
        }
        char ok = 0;
        // Blocks until the child has made both files, so the entry count below does not race it.
        ASSERT_EQ(::read(ready[0], &ok, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        EXPECT_EQ(ok, 'y');
        EXPECT_EQ(dir.entries().size(), 2u);
        ::kill(child, signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(dir.entries().empty());
    }
}

} // namespace
} // namespace tonewell
