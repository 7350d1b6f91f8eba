#include "platform/files/TemporaryFile.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonewell {

namespace {

constexpr std::string_view kPrefix = ".tonewell-";
constexpr std::string_view kSuffix = ".part";
constexpr int kRandomLength = 6;
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 16;

// The files the signal handler removes: a fixed table, since a handler may not allocate or lock.
// A slot's path is complete before its state says so; the handler only reads complete slots.
constexpr int kSlots = 64;
constexpr std::size_t kPathCapacity = 4096;
enum SlotState : int { Free, Claimed, Ready };
struct Slot {
    std::atomic<int> state{Free};
    char path[kPathCapacity];
};
std::array<Slot, kSlots> g_slots;

constexpr std::array kSignals{SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[std::size(kSignals)];

void removeRegistered() {
    for (Slot& slot : g_slots) {
        if (slot.state.load() == Ready)
            ::unlink(slot.path);
    }
}

extern "C" void onTerminatingSignal(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    removeRegistered();
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (kSignals[i] != signal)
            continue;
        const struct sigaction& previous = g_previous[i];
        if (previous.sa_flags & SA_SIGINFO) {
            previous.sa_sigaction(signal, info, context);
        } else if (previous.sa_handler == SIG_DFL) {
            // Delivered again once this handler returns, now with the default action.
            std::signal(signal, SIG_DFL);
            std::raise(signal);
        } else if (previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signal);
        }
    }
    errno = savedErrno;
}

void installHandlers() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction current {};
        if (::sigaction(kSignals[i], nullptr, &current) != 0 ||
            (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN))
            continue;
        g_previous[i] = current;
        struct sigaction ours {};
        ours.sa_sigaction = onTerminatingSignal;
        ours.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&ours.sa_mask);
        ::sigaction(kSignals[i], &ours, nullptr);
    }
}

int registerPath(const std::string& path) {
    static std::once_flag installed;
    std::call_once(installed, installHandlers);
    if (path.size() >= kPathCapacity)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = Free;
        if (g_slots[i].state.compare_exchange_strong(expected, Claimed)) {
            std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
            g_slots[i].state.store(Ready);
            return i;
        }
    }
    return -1; // more files at once than the table holds: the next start removes this one
}

void unregisterPath(int slot) {
    if (slot >= 0)
        g_slots[slot].state.store(Free);
}

std::string joined(const std::string& folder, std::string_view name) {
    std::string path = folder.empty() ? std::string(".") : folder;
    if (path.back() != '/')
        path += '/';
    path += name;
    return path;
}

std::string randomName() {
    thread_local std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string name(kPrefix);
    name += std::to_string(::getpid());
    name += '-';
    for (int i = 0; i < kRandomLength; ++i)
        name += kAlphabet[pick(random)];
    name += kSuffix;
    return name;
}

/// Whether one of this process's files (in any folder) has the name `name`.
bool ownedHere(std::string_view name) {
    for (const Slot& slot : g_slots) {
        if (slot.state.load() != Ready)
            continue;
        const std::string_view path(slot.path);
        const auto slash = path.rfind('/');
        if ((slash == std::string_view::npos ? path : path.substr(slash + 1)) == name)
            return true;
    }
    return false;
}

bool writerGone(long pid, std::string_view name) {
    // Our pid: an earlier process's file that had it, unless it is one of ours (ours also hold
    // their lock while open).
    if (pid == ::getpid())
        return !ownedHere(name);
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

TemporaryFile::TemporaryFile(std::string path, int fd)
    : m_path(std::move(path))
    , m_fd(fd)
    , m_slot(registerPath(m_path)) {
}

std::unique_ptr<TemporaryFile> TemporaryFile::create(const std::string& folder) {
    removeStale(folder);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string path = joined(folder, randomName());
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        // Held while the file is open; it goes with the process, however that ends.
        ::flock(fd, LOCK_EX | LOCK_NB);
        return std::unique_ptr<TemporaryFile>(new TemporaryFile(std::move(path), fd));
    }
    errno = EEXIST;
    return nullptr;
}

TemporaryFile::~TemporaryFile() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_path.empty())
        ::unlink(m_path.c_str());
    unregisterPath(m_slot);
}

bool TemporaryFile::close() {
    if (m_fd < 0)
        return true;
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0;
}

void TemporaryFile::release() {
    // After the rename: a signal in between only fails to remove a name that is gone.
    unregisterPath(m_slot);
    m_slot = -1;
    m_path.clear();
}

bool TemporaryFile::isTemporaryName(std::string_view name, long* pid) {
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix))
        return false;
    name.remove_prefix(kPrefix.size());
    name.remove_suffix(kSuffix.size());
    long value = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
    if (error != std::errc() || value <= 0 || end == name.data() || *end != '-')
        return false;
    const std::string_view random(end + 1, std::size_t(name.data() + name.size() - (end + 1)));
    if (random.size() != std::size_t(kRandomLength) ||
        random.find_first_not_of(kAlphabet) != std::string_view::npos)
        return false;
    if (pid)
        *pid = value;
    return true;
}

int TemporaryFile::removeStale(const std::string& folder) {
    const int folderFd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return 0;
    DIR* listing = ::fdopendir(folderFd);
    if (!listing) {
        ::close(folderFd);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        long pid = 0;
        if (!isTemporaryName(entry->d_name, &pid) || !writerGone(pid, entry->d_name))
            continue;
        const int fd = ::openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        // A writer that is still alive (in another pid namespace, say) holds the lock.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(folderFd, entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(listing);
    return removed;
}

} // namespace tonewell
