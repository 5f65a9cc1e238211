#include "support/WinePrefix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string ReadOrEmpty(const std::string& path) {
    try {
        return ReadFile(path);
    } catch (const std::exception&) {
        return {};
    }
}

// A file of /proc/<pid>; nullopt when it cannot be read (the process is
// gone, or it is not ours to read).
std::optional<std::string> ProcFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, size_t(n));
    ::close(fd);
    if (n < 0) return std::nullopt;
    return bytes;
}

bool HoldsEntry(const std::string& environ, const std::string& mark) {
    size_t at = 0;
    while (at < environ.size()) {
        size_t end = environ.find('\0', at);
        if (end == std::string::npos) end = environ.size();
        if (environ.compare(at, end - at, mark) == 0) return true;
        at = end + 1;
    }
    return false;
}

// Whether a live process of user space (not a zombie, not a kernel thread)
// is at folder (/proc/<pid>).
bool LiveUserProcess(const std::filesystem::path& folder) {
    const std::string stat = ReadOrEmpty(folder / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(stat.substr(close + 1));
    std::string state, skip;
    unsigned long flags = 0;
    fields >> state;
    for (int i = 0; i < 5; ++i) fields >> skip;  // ppid, pgrp, session, tty, tpgid
    fields >> flags;
    constexpr unsigned long kKernelThread = 0x00200000;  // PF_KTHREAD
    return fields && state != "Z" && !(flags & kKernelThread);
}

// Whether the live process at folder runs with mark in its environment. A
// process in the middle of an exec shows an empty environment and an empty
// command line for a moment; the wrapper script that starts Wine and the
// loader exec one another, so a program just started spends much of its
// first moments there. It counts, since the program it becomes may be one
// of the prefix's. An environment opened before an exec that has ended
// since reads empty too: it is read again.
bool RunsWith(const std::filesystem::path& folder, const std::string& mark) {
    std::optional<std::string> environ = ProcFile(folder / "environ");
    if (environ && environ->empty()) {
        const std::optional<std::string> commandLine = ProcFile(folder / "cmdline");
        if (!commandLine) return false;
        if (commandLine->empty()) return true;
        environ = ProcFile(folder / "environ");
    }
    return environ && HoldsEntry(*environ, mark);
}

// A live process other than this one runs with the prefix in its
// environment; with wineOnly, only Wine's own programs count (the loader,
// the server, and every Windows program they run).
bool UsesPrefix(const std::string& mark, bool wineOnly = false) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos || std::stoi(pid) == ::getpid()) continue;
        if (wineOnly) {
            std::error_code ec;
            if (std::filesystem::read_symlink(entry.path() / "exe", ec).string().find("wine") == std::string::npos)
                continue;
        }
        if (LiveUserProcess(entry.path()) && RunsWith(entry.path(), mark)) return true;
    }
    return false;
}

} // namespace

std::string WinePrefix::Base() {
    const std::string base = std::string(QUELORA_BINARY_DIR) + "/wine-base";
    if (Exists(base + "/.ready")) return base;
    // Test programs may start together: one makes the prefix, the others wait.
    int lock = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + base);
    if (!Exists(base + "/.ready")) {
        const std::string work = base + ".new";
        const std::string log = base + ".log";
        // The first start of Wine in a fresh root sets up its whole prefix
        // and, on a loaded machine, now and then gives up on the way: a few
        // tries, each from nothing, and Wine's own words when all failed.
        bool made = false;
        for (int attempt = 1; attempt <= 3 && !made; ++attempt) {
            std::filesystem::remove_all(work);
            std::filesystem::remove_all(base);
            std::filesystem::create_directories(work + "-home");
            // HOME: the prefix links the user's folders to it.
            const std::string env = "env HOME=" + Quote(work + "-home") + " WINEPREFIX=" + Quote(work);
            made = Run(env + " WINEDEBUG=fixme-all wineboot -i >" + Quote(log) + " 2>&1 && " + env + " wineserver -w && rm -f " +
                       Quote(work + "/wineserver")) == 0;
            if (!made) Run(env + " wineserver -k >/dev/null 2>&1; " + env + " wineserver -w >/dev/null 2>&1");
        }
        if (!made) {
            ::close(lock);
            std::string said = ReadOrEmpty(log);
            if (said.size() > 2000) said = "..." + said.substr(said.size() - 2000);
            throw std::runtime_error("Wine could not make its prefix (wineboot failed 3 times; try again, or run `wineboot -i` "
                                     "by hand to see why). Wine's last words:\n" + said);
        }
        WriteFile(work + "/.ready", "");
        std::filesystem::rename(work, base);
    }
    ::close(lock);
    return base;
}

void WinePrefix::CopyBaseTo(const std::string& folder) {
    const std::string base = Base();
    const std::string command = "mkdir -p " + Quote(folder) + " && cd " + Quote(base) +
                                " && tar --exclude=./drive_c/windows/system32 --exclude=./drive_c/windows/winsxs"
                                " -cf - . | tar -C " + Quote(folder) + " -xf - && cp -al drive_c/windows/system32"
                                " drive_c/windows/winsxs " + Quote(folder + "/drive_c/windows/");
    if (Run(command) != 0) throw std::runtime_error("cannot copy the Wine prefix");
}

WinePrefix::WinePrefix() {
    m_path = m_dir / "prefix";
    CopyBaseTo(m_path);
    m_prefixEnv.emplace("WINEPREFIX", m_path);
    m_debugEnv.emplace("WINEDEBUG", "-all");
}

// The server is named after the prefix folder's inode: once the folder is
// gone, another test's new prefix, in this program or another, may get that
// inode and, with it, this server if it still runs. So the server is waited
// for until it is gone. A program that was still starting when the server
// was ended starts a server of its own once it gets there: servers are ended
// until no program of Wine's runs for the prefix.
WinePrefix::~WinePrefix() {
    const std::string mark = "WINEPREFIX=" + m_path;
    for (int round = 0; round < 100; ++round) {
        Run("env WINEPREFIX=" + Quote(m_path) + " wineserver -k >/dev/null 2>&1; env WINEPREFIX=" + Quote(m_path) +
            " wineserver -w >/dev/null 2>&1");
        if (!UsesPrefix(mark, true)) return;
        ::usleep(100000);
    }
}

void WinePrefix::Flush() const {
    // A program the client left running may not have reached the wineserver
    // yet, so "wineserver -w" alone could return before it even started:
    // first every process started for this prefix has to be gone.
    const std::string mark = "WINEPREFIX=" + m_path;
    // Wine takes its time on a loaded machine; the bound only stops a program
    // that never ends from holding the test, and says so.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (UsesPrefix(mark)) {
        if (std::chrono::steady_clock::now() > end) {
            ADD_FAILURE() << "programs of the prefix " << m_path << " still run";
            break;
        }
        ::usleep(20000);
    }
    Run("env WINEPREFIX=" + Quote(m_path) + " wineserver -w");
}

std::string WinePrefix::AppData() const {
    for (const auto& entry : std::filesystem::directory_iterator(DriveC() + "/users")) {
        if (entry.path().filename() != "Public") return entry.path().string() + "/AppData/Roaming";
    }
    return {};
}

} // namespace testsupport
