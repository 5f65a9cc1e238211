/*
 * Starts child programs through GLib, polls them for their exit, and finds and signals the user's
 * other processes through /proc. Start builds an argument vector, led by wine for a Windows
 * program, and Spawn turns it into a Process that holds the pid of a child still to be reaped.
 * Wait gives that pid up once it has reaped the child, while Detach, also run by the destructor,
 * hands it to a GLib child watch. The searches by name and by path share one walk over /proc, and
 * their lists of pids go to EndAll.
 */
#include "platform/Process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <glib.h>

#include "platform/KnownFolders.h"
#include "platform/StopToken.h"
#include "platform/Text.h"

namespace platform {

namespace {

// The pause between two looks at a process, in Wait as in EndAll: a shorter one notices an exit
// sooner but wakes the thread more often.
constexpr auto kPollStep = std::chrono::milliseconds(20);

void ReapLater(pid_t pid) {
    // The default main context (the UI thread) collects the exit status, so
    // a program started and left alone never lingers as a zombie.
    g_child_watch_add(pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
}

// Makes a single read of at most 512 bytes, which covers comm and the leading fields of stat. A
// file that cannot be opened, cannot be read or is empty gives an empty string.
std::string ReadSmallFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string BaseName(std::string path) {
    // The exe link in /proc gets this ending once the program file is unlinked: "/opt/a/tool
    // (deleted)" gives "tool".
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameName(std::string_view a, std::string_view b, bool caseSensitive) {
    return caseSensitive ? a == b : EqualsNoCase(FromUtf8(a), FromUtf8(b));
}

// The kernel keeps 15 bytes of a program's name in comm.
bool SameComm(const std::string& comm, std::string_view name, bool caseSensitive) {
    constexpr size_t kCommLength = 15;
    // The wanted name is cut as the kernel cut the other one: "averylongprogramname" is compared
    // as "averylongprogra".
    if (name.size() > kCommLength) name = name.substr(0, kCommLength);
    return !comm.empty() && SameName(comm, name, caseSensitive);
}

// Through syscall(): the C library's wrappers lack C linkage in this release.
int OpenPidFd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
// OpenPidFd gives a negative number when the kernel lacks the call or the process is gone; the
// signal then goes by pid.
void SendSignal(int pidfd, pid_t pid, int sig) {
    if (pidfd >= 0) ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0);
    else ::kill(pid, sig);
}

// Gone, or ended and waiting to be reaped.
bool HasEnded(pid_t pid) {
    std::string stat = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may itself hold spaces and ')', so the state is looked for behind
    // the last ')': in "42 (a) b) S 1" that is index 8, and the state 'S' is at index 10.
    size_t close = stat.rfind(')');
    if (stat.empty() || close == std::string::npos || close + 2 >= stat.size()) return true;
    char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

// Wine turns Unix file names into Windows ones through the locale's
// character set: under one that is not UTF-8 (the POSIX locale of a bare
// login) it cannot open a program whose folder has Chinese characters. Such
// an environment gets the same language with UTF-8, or C.UTF-8.
void GiveWineAUtf8Locale(gchar**& envp) {
    std::string name;
    // The first variable that is set and not empty decides, in the order the C library gives them.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const gchar* value = g_environ_getenv(envp, variable);
        if (value && *value) {
            name = value;
            break;
        }
    }
    const size_t dot = name.find('.');
    // "zh_CN.GB18030@x" gives "GB18030". Without an '@' the count stays huge, and substr takes all
    // that is left.
    std::string codeset = dot == std::string::npos ? std::string() : name.substr(dot + 1, name.find('@', dot) - dot - 1);
    // Both spellings, "UTF-8" and "utf8", must pass the comparison below.
    std::erase(codeset, '-');
    if (EqualsNoCase(FromUtf8(codeset), L"utf8")) return;

    // With neither a '.' nor an '@' both positions are npos, and the whole name is the language.
    const std::string language = name.substr(0, std::min(dot, name.find('@')));
    std::string utf8 = "C.UTF-8";
    if (!language.empty() && language != "C" && language != "POSIX") {
        // newlocale fails for a locale that is not installed; C.UTF-8 then stays the choice.
        if (locale_t probe = ::newlocale(LC_CTYPE_MASK, (language + ".UTF-8").c_str(), nullptr)) {
            ::freelocale(probe);
            utf8 = language + ".UTF-8";
        }
    }
    // LC_ALL outranks the other two, so it wins whichever of them held the old name. The call may
    // move the array, which is why envp is a reference to the caller's pointer.
    envp = g_environ_setenv(envp, "LC_ALL", utf8.c_str(), TRUE);
}

// Ends the processes: SIGTERM, then SIGKILL for those still there after grace.
void EndAll(const std::vector<pid_t>& pids, std::chrono::milliseconds grace) {
    // A pidfd keeps naming the same process even if its number is reused
    // before the second signal.
    std::vector<int> pidfds(pids.size(), -1);
    // All get SIGTERM before the first wait, so they use the grace period side by side. Each pidfd
    // is opened before its signal, while the process has not yet been asked to end.
    for (size_t i = 0; i < pids.size(); ++i) {
        pidfds[i] = OpenPidFd(pids[i]);
        SendSignal(pidfds[i], pids[i], SIGTERM);
    }
    // One deadline serves the whole list: three processes that ignore SIGTERM take about 3 seconds
    // with a grace of 3000 ms, not 9.
    auto deadline = std::chrono::steady_clock::now() + grace;
    for (size_t i = 0; i < pids.size(); ++i) {
        for (;;) {
            if (pidfds[i] >= 0) {
                // A pidfd turns readable when its process ends, even before the parent reaps it.
                // The zero timeout makes this a mere look.
                pollfd p{pidfds[i], POLLIN, 0};
                if (::poll(&p, 1, 0) == 1) break;
            } else if (HasEnded(pids[i])) {
                break;
            }
            // Checked after the look above, so a process already seen to have ended gets no
            // SIGKILL even when the deadline has passed.
            if (std::chrono::steady_clock::now() >= deadline) {
                SendSignal(pidfds[i], pids[i], SIGKILL);
                break;
            }
            // A worker asked to stop does not sit out the grace period.
            if (!SleepOnThisThread(kPollStep)) deadline = std::chrono::steady_clock::now();
        }
    }
    for (int fd : pidfds)
        if (fd >= 0) ::close(fd);
}

// Calls visit(pid, folder in /proc) for every live process of the user but
// the caller.
template <typename Visit>
bool ForEachProcessOfTheUser(Visit visit) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    const pid_t self = ::getpid();
    const uid_t uid = ::getuid();
    while (dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        // Names that are not wholly a number, such as "self" or "meminfo", are no processes.
        if (pid <= 0 || *end != '\0' || pid == self) continue;
        std::string dir = std::string("/proc/") + e->d_name;
        struct stat st {};
        // A process may end between readdir and here; the failing stat or HasEnded then drops it.
        if (::stat(dir.c_str(), &st) != 0 || st.st_uid != uid || HasEnded(static_cast<pid_t>(pid))) continue;
        visit(static_cast<pid_t>(pid), dir);
    }
    ::closedir(proc);
    return true;
}

std::string ExecutableOf(const std::string& procDir) {
    char exe[4096];
    // readlink adds no terminating zero, so the string is built from the returned length. An
    // unreadable link gives an empty string, which the callers must take as "unknown".
    ssize_t n = ::readlink((procDir + "/exe").c_str(), exe, sizeof exe - 1);
    return n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
}

} // namespace

// The source is left with -1, so a child has one owner and is not handed to a child watch twice.
Process::Process(Process&& other) noexcept : m_pid(std::exchange(other.m_pid, -1)) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The child held until now must be handed over for reaping before its pid is overwritten.
        Detach();
        m_pid = std::exchange(other.m_pid, -1);
    }
    return *this;
}

Process::~Process() { Detach(); }

// Calling this again, or on a program that was never started, does nothing.
void Process::Detach() {
    if (m_pid > 0) ReapLater(m_pid);
    m_pid = -1;
}

bool Process::IsWindowsProgram(const std::string& file) {
    // Regular files only: opening a FIFO would wait for a writer.
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    char magic[2] = {};
    // A file shorter than two bytes fails the read test and counts as no Windows program.
    bool mz = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::read(fd, magic, 2) == 2 && magic[0] == 'M' &&
              magic[1] == 'Z';
    ::close(fd);
    return mz;
}

std::string Process::FindWine() {
    gchar* path = g_find_program_in_path("wine");
    std::string out = path ? path : "";
    g_free(path);
    return out;
}

Process Process::Start(const std::string& program, const std::vector<std::string>& args,
                       const std::string& workFolder, const Environment& environment, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return Process();
    };
    if (program.empty()) return fail("no program given");

    std::string file = program;
    // The name is resolved here because the test for "MZ" below needs a path it can open.
    if (program.find('/') == std::string::npos) {
        gchar* found = g_find_program_in_path(program.c_str());
        if (!found) return fail("program not found on the PATH: " + program);
        file = found;
        g_free(found);
    }

    if (IsWindowsProgram(file)) {
        std::string wine = FindWine();
        if (wine.empty()) return fail("cannot start the Windows program " + file + ": wine is not installed");
        return StartWithWine(wine, file, args, workFolder, environment, error);
    }
    std::vector<std::string> argv{file};
    argv.insert(argv.end(), args.begin(), args.end());
    return Spawn(argv, workFolder, environment, false, error);
}

Process Process::StartWithWine(const std::string& wine, const std::string& file, const std::vector<std::string>& args,
                               const std::string& workFolder, const Environment& environment, std::string* error) {
    std::vector<std::string> argv{wine, file};
    argv.insert(argv.end(), args.begin(), args.end());
    return Spawn(argv, workFolder, environment, true, error);
}

Process Process::Spawn(std::vector<std::string> argv, const std::string& workFolder, const Environment& environment,
                       bool forWine, std::string* error) {
    std::vector<gchar*> cargv;
    // The pointers lead into the strings of argv, which must stay unchanged until the spawn call
    // returns.
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    gchar** envp = g_get_environ();
    for (const auto& [name, value] : environment) envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
    // This comes after the caller's variables are applied, so a LANG or LC_ALL among them is taken
    // into account.
    if (forWine) GiveWineAUtf8Locale(envp);

    GPid pid = 0;
    GError* gerror = nullptr;
    // G_SPAWN_DO_NOT_REAP_CHILD leaves the exit status to waitpid in Wait or to the watch of
    // ReapLater; without it the pid could not be waited for.
    gboolean ok = g_spawn_async(workFolder.empty() ? nullptr : workFolder.c_str(), cargv.data(), envp,
                                G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &gerror);
    g_strfreev(envp);
    if (!ok) {
        if (error) *error = gerror ? gerror->message : "cannot start " + argv.front();
        g_clear_error(&gerror);
        return Process();
    }
    return Process(pid);
}

Process::WaitResult Process::Wait(int* exitCode, std::optional<std::chrono::milliseconds> timeout) {
    // Also the answer when an earlier Wait has already collected the exit.
    if (m_pid <= 0) return WaitResult::Failed;
    auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
    for (;;) {
        int status = 0;
        // WNOHANG keeps the call from blocking, so that the stop token and the timeout are looked
        // at between polls.
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            // Once reaped, the number may be reused by another process, so the destructor must not
            // watch it.
            m_pid = -1;
            // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137.
            if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return WaitResult::Exited;
        }
        if (r < 0 && errno != EINTR) {
            m_pid = -1;  // not our child any more (reaped elsewhere)
            return WaitResult::Failed;
        }
        // Tested after waitpid, so a timeout of 0 still makes one look. TimedOut and Stopped keep
        // the pid, and Wait can be called again.
        if (timeout && std::chrono::steady_clock::now() >= deadline) return WaitResult::TimedOut;
        if (!SleepOnThisThread(kPollStep)) return WaitResult::Stopped;
    }
}

std::vector<pid_t> Process::FindByName(std::string_view name, bool caseSensitive) {
    std::vector<pid_t> found;
    if (name.empty()) return found;
    std::string stem(name);
    // "tool.EXE" and "tool" both become "tool"; a bare ".exe" is kept, as nothing would be left of
    // it.
    if (stem.size() > 4 && EqualsNoCase(FromUtf8(stem.substr(stem.size() - 4)), L".exe")) stem.resize(stem.size() - 4);
    std::string windowsName = stem + ".exe";

    ForEachProcessOfTheUser([&](pid_t pid, const std::string& dir) {
        std::string comm = ReadSmallFile(dir + "/comm");
        while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.pop_back();
        // For a program run by an interpreter or loader the exe link names that loader, so comm is
        // compared as well.
        std::string exeName = BaseName(ExecutableOf(dir));
        bool match = (!exeName.empty() && (SameName(exeName, stem, caseSensitive) ||
                                           SameName(exeName, windowsName, caseSensitive))) ||
                     SameComm(comm, stem, caseSensitive) || SameComm(comm, windowsName, caseSensitive);
        if (match) found.push_back(pid);
    });
    return found;
}

bool Process::EndByName(std::string_view name, bool all, std::chrono::milliseconds grace) {
    // Without this test an unreadable /proc would look like an empty list. True is also the answer
    // when no process matched.
    if (::access("/proc/self", R_OK) != 0) return false;
    std::vector<pid_t> pids = FindByName(name, true);
    // The one kept is the first in the order in which /proc listed them.
    if (!all && pids.size() > 1) pids.erase(pids.begin() + 1, pids.end());
    EndAll(pids, grace);
    return true;
}

std::vector<pid_t> Process::FindByExecutable(const std::string& path, bool everyVersion) {
    std::vector<pid_t> found;
    std::error_code error;
    // The exe links in /proc hold resolved paths, so symbolic links in path must be resolved too.
    // The weak form also accepts a file that no longer exists.
    const std::string wanted = std::filesystem::weakly_canonical(path, error).string();
    if (path.empty() || error) return found;
    const std::string folder = KnownFolders::ProgramFolderOf(wanted), name = BaseName(wanted);
    constexpr std::string_view kDeleted = " (deleted)";
    ForEachProcessOfTheUser([&](pid_t pid, const std::string& dir) {
        std::string exe = ExecutableOf(dir);
        if (exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
        if (exe.empty()) return;
        // Without everyVersion the full path must be equal; with it, the same file name under an
        // equal program folder is enough.
        if (exe == wanted || (everyVersion && BaseName(exe) == name && KnownFolders::ProgramFolderOf(exe) == folder))
            found.push_back(pid);
    });
    return found;
}

bool Process::EndByExecutable(const std::string& path, bool everyVersion, std::chrono::milliseconds grace) {
    if (::access("/proc/self", R_OK) != 0) return false;
    EndAll(FindByExecutable(path, everyVersion), grace);
    return true;
}

} // namespace platform
