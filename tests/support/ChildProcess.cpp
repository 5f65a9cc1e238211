/*
 * Starts a program with fork and exec, holds the parent's ends of its pipes and sees to it that it
 * is ended and reaped. The constructor prepares path, arguments, environment and descriptors
 * before the fork, so the child only has to rearrange descriptors and exec. Wait records the exit
 * code once, and Stop, the destructor and move assignment build on that record. The pipe ends
 * belong to the object and are -1 when absent. ReadProcessState stands apart and looks up a
 * process by its pid in /proc.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include <glib.h>

extern char** environ;

namespace testsupport {

namespace {

// A name with a slash is returned unchecked, so a wrong path shows up only as exit code 127 from
// the child. Other names are looked up here because execve does not search the PATH; "" means not
// found.
std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    gchar* found = g_find_program_in_path(name.c_str());
    std::string path = found ? found : "";
    g_free(found);
    return path;
}

// Inherited entries whose name is in changes are dropped before the changes are appended, so the
// child never sees both values. With HOME=/a inherited and HOME changed to /b, the result holds
// just HOME=/b.
std::vector<std::string> MergedEnvironment(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [n, v] : changes) replaced = replaced || n == name;
        if (!replaced) env.push_back(entry);
    }
    for (const auto& [n, v] : changes) env.push_back(n + "=" + v);
    return env;
}

// The pointers lead into the strings themselves, so the vector must stay alive and unchanged until
// exec. The closing null is the end mark that execve needs.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// In the forked child: only async-signal-safe calls until exec. Sources are
// first moved above every target, so that no dup2 overwrites one still needed.
[[noreturn]] void ExecChild(const char* path, char** argv, char** envp, const char* workFolder, pid_t parent,
                            int deathSignal, int input, int output, int outputFd, int devnull) {
    if (deathSignal) {
        ::prctl(PR_SET_PDEATHSIG, deathSignal);
        // A parent that died before prctl sends no death signal any more. The changed parent pid
        // reveals that case.
        if (::getppid() != parent) ::_exit(127);  // the parent died before the tie was made
    }
    // A blocked signal mask and an ignored SIGPIPE both survive exec, so they are reset here;
    // otherwise the program could miss the SIGTERM that Stop sends.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);

    // Copies land at descriptor 100 or above and close on exec, while the dup2 copies made from
    // them stay open in the new program. An absent descriptor stays -1.
    auto lift = [](int fd) { return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 100); };
    input = lift(input);
    output = lift(output);
    devnull = lift(devnull);
    if (input >= 0) ::dup2(input, 0);
    if (devnull >= 0) {
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
    }
    // Comes after the /dev/null step so that it wins: with quiet and outputFd 1, standard output
    // goes to the pipe and standard error stays silenced.
    if (output >= 0) ::dup2(output, outputFd);
    if (workFolder && ::chdir(workFolder) != 0) ::_exit(127);
    ::execve(path, argv, envp);
    ::_exit(127);
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
    };
    const std::string path = argv.empty() ? std::string() : FindProgram(argv[0]);
    if (path.empty()) {
        fail(argv.empty() ? std::string("nothing to start") : argv[0] + " is not on the PATH");
        return;
    }

    std::vector<std::string> args = argv;
    std::vector<std::string> env = MergedEnvironment(options.environment);
    std::vector<char*> cargv = Pointers(args);
    std::vector<char*> cenv = Pointers(env);

    int in[2] = {-1, -1}, out[2] = {-1, -1};
    int devnull = -1;
    // Each descriptor is opened only when its option asks for it. The first failure skips the fork
    // and leaves its errno for the message below; whatever was already opened goes through the
    // same closing steps as after a fork.
    bool ok = (!options.pipeInput || ::pipe2(in, O_CLOEXEC) == 0) &&
              (options.outputFd < 0 || ::pipe2(out, O_CLOEXEC) == 0) &&
              (!options.quiet || (devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC)) >= 0);
    // The kernel ties a child to the thread that made it, so only the main
    // thread's children can be tied to the whole program.
    const bool tie = ::gettid() == ::getpid();
    const pid_t parent = ::getpid();
    pid_t pid = ok ? ::fork() : -1;
    if (pid == 0) {
        ExecChild(path.c_str(), cargv.data(), cenv.data(),
                  options.workFolder.empty() ? nullptr : options.workFolder.c_str(), parent,
                  tie ? options.deathSignal : 0, in[0], out[1], options.outputFd, devnull);
    }
    // Saved at once, because the closes that follow may change errno.
    const int forkErrno = errno;
    CloseFd(in[0]);
    // While this process held the write end, ReadLine could never see end of file after the child
    // had ended.
    CloseFd(out[1]);
    CloseFd(devnull);
    m_input = in[1];
    m_output = out[0];
    if (pid < 0) {
        Release();
        fail(std::string("cannot start ") + argv[0] + ": " + std::strerror(forkErrno));
        return;
    }
    m_pid = pid;
}

ChildProcess::~ChildProcess() { Stop(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far is ended before its pid is overwritten, so an assignment can block
        // for the grace time.
        Stop();
        m_pid = std::exchange(other.m_pid, -1);
        m_exitCode = std::exchange(other.m_exitCode, std::nullopt);
        m_input = std::exchange(other.m_input, -1);
        m_output = std::exchange(other.m_output, -1);
    }
    return *this;
}

// Reads byte by byte so that nothing after the newline is taken from the pipe; the next call
// starts at the next line. At end of file or timeout, the part read so far is returned.
std::string ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    std::string line;
    if (m_output < 0) return line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{m_output, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, which decides whether
        // to stop.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char c;
        if (::read(m_output, &c, 1) != 1) break;
        if (c == '\n') break;
        line += c;
    }
    return line;
}

void ChildProcess::CloseInput() { CloseFd(m_input); }

// A recorded code is returned without another waitpid, since a child can be reaped just once. With
// a zero timeout this is a single, non-blocking look.
std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (m_exitCode || m_pid <= 0) return m_exitCode;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            // A child killed by SIGKILL (9) gives 137.
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_exitCode;
        }
        if (r < 0 && errno != EINTR) {
            m_exitCode = -1;  // reaped by someone else
            return m_exitCode;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ChildProcess::Stop(std::chrono::milliseconds grace) {
    // End of input comes first, as some programs finish on that alone.
    CloseInput();
    // The zero wait reaps a child that has already ended, so no signal goes to a pid the system
    // may have reused. The pid is kept afterwards, so Started() stays true and Wait still gives
    // the code.
    if (m_pid > 0 && !Wait(std::chrono::milliseconds(0))) {
        ::kill(m_pid, SIGTERM);
        if (!Wait(grace)) {
            ::kill(m_pid, SIGKILL);
            Wait(std::chrono::seconds(10));
        }
    }
    Release();
}

void ChildProcess::Release() {
    CloseFd(m_input);
    CloseFd(m_output);
}

std::optional<ProcessState> ReadProcessState(pid_t pid) {
    // Read with read(2): the process may end while its file is read, and a
    // stream would throw then.
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buf[1024];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    const std::string stat(buf, static_cast<size_t>(n));
    // pid (name) state parent ...: the name may hold spaces and parentheses.
    const size_t open = stat.find('('), close = stat.rfind(')');
    // Taking the first opening and the last closing parenthesis keeps odd names whole: "42 (a) b)
    // S 7" gives the name "a) b", state S and parent 7.
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    ProcessState st;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &st.state, &parent) != 2) return std::nullopt;
    st.parent = parent;
    st.name = stat.substr(open + 1, close - open - 1);
    return st;
}

} // namespace testsupport
