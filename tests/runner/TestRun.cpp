// Runs one test program the way ctest calls it, so that it leaves nothing
// behind and shares no X server with another:
//   quelora_testrun [--display] -- <test program> [arguments...]
// --display gives the program an Xvfb of its own (DISPLAY); without it the
// program gets no display at all. The program also gets a home, XDG and
// temporary folders of its own (under $QUELORA_TEST_TMP, removed at the
// end), so that what desktop libraries and helpers keep there (caches,
// settings, locks, the web engine's data, the stand-in's files) is shared
// neither with the user nor with other test programs, and nothing is left
// behind; and it runs in the POSIX locale. It also gets a D-Bus session bus
// of its own, with nothing on it that could be started, ended with it.
// Every process the program starts, also one that detached itself, becomes
// this runner's child once its parent is gone; when the program ends, those
// still running are named and ended, and the run fails. The exit code is
// the program's (128 + N when signal N ended it).
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/FakeBus.h"
#include "support/TempDir.h"
#include "support/XServer.h"

namespace {

volatile sig_atomic_t g_program = 0;

// ctest (or a person's Ctrl+C) stops the runner: the program is told too.
void Forward(int signal) {
    if (g_program > 0) ::kill(g_program, signal);
}

struct Child {
    pid_t pid;
    std::string name;
};

// The runner's own helpers (the X server, the session bus): not leftovers.
using Helpers = std::vector<pid_t>;

// The runner's live children, other than its helpers (zombies are reaped first).
std::vector<Child> Children(const Helpers& keep) {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::vector<Child> out;
    const pid_t self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (dirent* e = ::readdir(proc)) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0 || std::find(keep.begin(), keep.end(), pid) != keep.end()) continue;
        auto st = testsupport::ReadProcessState(pid);
        if (st && st->parent == self && st->state != 'Z') out.push_back({pid, st->name});
    }
    ::closedir(proc);
    return out;
}

// Waits until the runner has no children but its helpers, or the time-out.
bool NoChildrenWithin(const Helpers& keep, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!Children(keep).empty()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Ends whatever the program left running; true when there was something.
// Helpers that end by themselves once the program is gone (the stand-in
// when its input closes, the web engine's processes when their connection
// does) get a few seconds for it first.
bool EndLeftovers(const Helpers& keep) {
    if (NoChildrenWithin(keep, std::chrono::seconds(5))) return false;
    for (int round = 0; round < 20; ++round) {
        std::vector<Child> left = Children(keep);
        if (left.empty()) break;
        for (const Child& c : left) {
            std::fprintf(stderr, "quelora_testrun: left behind by the test program: %d (%s)\n", c.pid, c.name.c_str());
            ::kill(c.pid, SIGTERM);
        }
        if (!NoChildrenWithin(keep, std::chrono::seconds(3)))
            for (const Child& c : Children(keep)) ::kill(c.pid, SIGKILL);
    }
    return true;
}

int Usage() {
    std::fprintf(stderr, "usage: quelora_testrun [--display] -- <test program> [arguments...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool display = false;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--display") == 0) display = true;
        else return Usage();
    }
    if (i + 1 >= argc) return Usage();
    std::vector<std::string> program(argv + i + 1, argv + argc);

    // ctest (or whoever started the runner) gone: the program is told as by a stop.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Orphans of the program (daemons included) are reparented here, not to init.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::perror("quelora_testrun: PR_SET_CHILD_SUBREAPER");
        return 1;
    }

    // First the folders, so that the X server's caches land there too.
    testsupport::TempDir home;
    ::chmod(home.path().c_str(), 0700);
    ::setenv("HOME", home.path().c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) ::unsetenv(name);
    // Set, not left to default: the GL library's shader cache goes by the
    // account's home folder, not by HOME, unless this says where.
    const std::string cache = home / ".cache";
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
    const std::string tmp = home / "tmp";
    ::mkdir(tmp.c_str(), 0700);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    // The tests' own folders too: a helper that outlives its test (the web
    // engine's network process flushing its cookies, a client writing its
    // settings as it ends) may write into a test's folder after the test
    // removed it, and the home goes only once every process has ended.
    ::setenv("QUELORA_TEST_TMP", home.path().c_str(), 1);
    // The POSIX locale of a bare login, whatever the caller's: the programs
    // under test must work in it, and every run meets the same one.
    for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_COLLATE", "LC_MESSAGES", "LC_NUMERIC",
                             "LC_TIME", "LC_MONETARY", "LC_PAPER", "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE",
                             "LC_MEASUREMENT", "LC_IDENTIFICATION"})
        ::unsetenv(name);

    // Without a session bus in its environment, GLib starts one through
    // dbus-launch where that is installed (every desktop machine has it), and
    // GTK an accessibility bus on it: daemons that outlive the program. Its
    // own bus instead, ended with it; without the accessibility bridge, which
    // would ask that bus for an accessibility bus it cannot start.
    testsupport::PrivateBus bus;
    if (!bus.Running()) {
        std::fprintf(stderr, "quelora_testrun: no session bus for %s (is dbus-daemon installed?)\n",
                     program[0].c_str());
        return 1;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);

    std::optional<testsupport::XServer> server;
    ::unsetenv("WAYLAND_DISPLAY");
    if (display) {
        server.emplace();
        if (server->Display().empty()) {
            std::fprintf(stderr, "quelora_testrun: no X server for %s: %s\n", program[0].c_str(),
                         server->Error().c_str());
            return 1;
        }
        ::setenv("DISPLAY", server->Display().c_str(), 1);
    } else {
        ::unsetenv("DISPLAY");
    }

    std::string error;
    testsupport::ChildProcess test(program, {}, &error);
    if (!test.Started()) {
        std::fprintf(stderr, "quelora_testrun: %s\n", error.c_str());
        return 1;
    }
    g_program = test.Pid();
    for (int s : {SIGTERM, SIGINT, SIGHUP}) std::signal(s, Forward);

    std::optional<int> code;
    while (!(code = test.Wait(std::chrono::hours(1)))) {
    }
    g_program = 0;
    if (*code > 128) std::fprintf(stderr, "quelora_testrun: %s ended by signal %d\n", program[0].c_str(), *code - 128);

    Helpers helpers{bus.Pid()};
    if (server) helpers.push_back(server->Pid());
    const bool leftovers = EndLeftovers(helpers);
    server.reset();
    // What a program costs on a machine of few cores is its processor time,
    // not its wall time here: with every process it started reaped by now,
    // the children's usage holds them all (the X server and Wine included).
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    std::fprintf(stderr, "quelora_testrun: %s used %ld s of processor time (%ld s user, %ld s system)\n",
                 program[0].c_str(), usage.ru_utime.tv_sec + usage.ru_stime.tv_sec, usage.ru_utime.tv_sec,
                 usage.ru_stime.tv_sec);
    if (leftovers && *code == 0) return 1;
    return *code;
}
