#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <glib-unix.h>

#include "platform/ShowRequestListener.h"
#include "platform/SingleInstance.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace platform;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

const char kName[] = "Global\\_ONCE_RUN_Quelora_Main_";

// Runs fn in a forked process and returns its exit code.
template <class Fn>
int InChild(Fn fn) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(fn());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    TempDir tmp;
    ScopedEnv runtime{"XDG_RUNTIME_DIR", tmp.path()};
};

} // namespace

TEST_F(SingleInstanceTest, FileNamesComeFromTheTextSafely) {
    EXPECT_EQ(SingleInstance::FileStem(kName), "Global%5C_ONCE_RUN_Quelora_Main_");
    EXPECT_EQ(SingleInstance::FileStem("a/../b c"), "a%2F..%2Fb%20c");
    EXPECT_EQ(SingleInstance::FileStem(".."), "_..");
    SingleInstance guard(kName);
    EXPECT_EQ(guard.LockPath(), tmp / "Global%5C_ONCE_RUN_Quelora_Main_.lock");
    EXPECT_EQ(guard.SocketPath(), tmp / "Global%5C_ONCE_RUN_Quelora_Main_.sock");
}

TEST_F(SingleInstanceTest, ASecondProcessFindsTheLockTaken) {
    auto secondStart = [] { return SingleInstance(kName).AlreadyExists() ? 1 : 0; };
    EXPECT_EQ(InChild(secondStart), 0) << "nobody holds it yet";

    SingleInstance first(kName);
    ASSERT_FALSE(first.AlreadyExists());
    EXPECT_EQ(first.LastError(), 0);
    EXPECT_EQ(InChild(secondStart), 1);
    // flock(1) takes the same kind of lock: an outside program agrees.
    EXPECT_NE(testsupport::Run("flock -n '" + first.LockPath() + "' true"), 0);

    first.Close();
    first.Close();
    EXPECT_EQ(InChild(secondStart), 0);
}

TEST_F(SingleInstanceTest, TheLockGoesWithAHolderThatDies) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = ::fork();
    if (holder == 0) {
        SingleInstance guard(kName);
        char c = guard.AlreadyExists() ? 'n' : 'y';
        (void)!::write(ready[1], &c, 1);
        for (;;) ::pause();
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_TRUE(SingleInstance(kName).AlreadyExists());

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_FALSE(SingleInstance(kName).AlreadyExists());
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(SingleInstanceTest, WithoutARuntimeFolderAPrivateOneIsUsed) {
    ScopedEnv none("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv temp("TMPDIR", tmp / "t");
    ::mkdir((tmp / "t").c_str(), 0777);
    ::mkdir((tmp / "t/quelora-" + std::to_string(::getuid())).c_str(), 0755);  // made with too wide rights
    std::string folder = SingleInstance::RuntimeFolder();
    EXPECT_EQ(folder, tmp / "t/quelora-" + std::to_string(::getuid()));
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SingleInstanceTest, ARunningInstanceIsAskedToShowItself) {
    GMainContext* context = g_main_context_new();
    ShowRequestListener listener;
    std::string socket = tmp / "client.sock";
    WriteFile(socket, "");  // not a socket: left alone
    EXPECT_FALSE(listener.Start(socket, context, [] {}, true));
    ::unlink(socket.c_str());

    int shown = 0;
    std::thread::id shownOn;
    ASSERT_TRUE(listener.Start(
        socket, context,
        [&] {
            ++shown;
            shownOn = std::this_thread::get_id();
        },
        true));
    struct stat st {};
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    for (int round = 0; round < 2; ++round) {
        std::atomic<int> answered{-1};
        std::thread second([&] { answered = ShowRequestListener::SendShowRequest(socket) ? 1 : 0; });
        while (answered < 0) g_main_context_iteration(context, FALSE);
        second.join();
        EXPECT_EQ(answered, 1);
    }
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(shownOn, std::this_thread::get_id());

    // Anything but the request line is dropped without showing.
    int raw = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
    ASSERT_EQ(::connect(raw, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::send(raw, "raise\n", 6, 0), 6);
    char reply[8];
    std::atomic<ssize_t> n{-2};
    std::thread reader([&] { n = ::recv(raw, reply, sizeof reply, 0); });
    while (n == -2) g_main_context_iteration(context, FALSE);
    reader.join();
    EXPECT_EQ(n.load(), 0) << "closed without an answer";
    ::close(raw);
    EXPECT_EQ(shown, 2);

    listener.Stop();
    EXPECT_NE(::access(socket.c_str(), F_OK), 0) << "the socket goes with the listener";
    EXPECT_FALSE(ShowRequestListener::SendShowRequest(socket, 200));
    g_main_context_unref(context);
}

TEST_F(SingleInstanceTest, AStaleSocketIsReplacedAndNobodyListeningMeansNoAnswer) {
    std::string socket = tmp / "stale.sock";
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);  // a client that died left its socket behind
    }
    EXPECT_FALSE(ShowRequestListener::SendShowRequest(socket, 200));

    GMainContext* context = g_main_context_new();
    {
        ShowRequestListener listener;
        EXPECT_FALSE(listener.Start(socket, context, [] {}, false)) << "stale only when the lock is ours";
        EXPECT_TRUE(listener.Start(socket, context, [] {}, true));
    }
    g_main_context_unref(context);
}

// The running client's window is busy (its main context does not run), so a
// second start hears no answer; a listener of the second start could not take
// the socket even if it tried: once free, the first client shows itself, and
// later starts still reach it.
TEST_F(SingleInstanceTest, ASecondStartNeverTakesTheSocketOfARunningClient) {
    SingleInstance first(kName);
    ASSERT_TRUE(first.Held());
    GMainContext* busy = g_main_context_new();
    int shown = 0;
    ShowRequestListener firstListener;
    ASSERT_TRUE(firstListener.Start(first.SocketPath(), busy, [&] { ++shown; }, first.Held()));
    struct stat owned {};
    ASSERT_EQ(::lstat(first.SocketPath().c_str(), &owned), 0);

    SingleInstance second(kName);
    EXPECT_TRUE(second.AlreadyExists());
    EXPECT_FALSE(ShowRequestListener::SendShowRequest(second.SocketPath(), 300));
    GMainContext* context = g_main_context_new();
    ShowRequestListener secondListener;
    EXPECT_FALSE(secondListener.Start(second.SocketPath(), context, [] {}, second.Held()));
    // Even the lock is no licence while someone listens: a client that
    // started while an older one was shutting down listens without it.
    EXPECT_FALSE(secondListener.Start(second.SocketPath(), context, [] {}, true));
    secondListener.Stop();
    struct stat now {};
    ASSERT_EQ(::lstat(first.SocketPath().c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, owned.st_ino) << "the running client's socket was replaced";

    while (g_main_context_iteration(busy, FALSE)) {
    }
    EXPECT_EQ(shown, 1) << "the request that waited is served once the window is free";
    std::atomic<int> answered{-1};
    std::thread later([&] { answered = ShowRequestListener::SendShowRequest(first.SocketPath()) ? 1 : 0; });
    while (answered < 0) g_main_context_iteration(busy, FALSE);
    later.join();
    EXPECT_EQ(answered, 1);

    firstListener.Stop();
    EXPECT_NE(::access(first.SocketPath().c_str(), F_OK), 0);
    g_main_context_unref(context);
    g_main_context_unref(busy);
}

// Connections that send nothing (or never end their line) are let go: the
// oldest when more come than the listener holds, the rest after a few
// seconds. A real request among them is answered at once.
TEST_F(SingleInstanceTest, IdleConnectionsAreLetGoAndNeverKeepOutARequest) {
    GMainContext* context = g_main_context_new();
    ShowRequestListener listener;
    std::string socket = tmp / "idle.sock";
    int shown = 0;
    ASSERT_TRUE(listener.Start(socket, context, [&] { ++shown; }, true));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());

    constexpr size_t kIdle = 3 * ShowRequestListener::kMaxConnections;
    std::vector<int> idle;
    for (size_t i = 0; i < kIdle; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        if (i % 2 == 1) {
            ASSERT_EQ(::send(fd, "sho", 3, MSG_NOSIGNAL), 3);  // a line that never ends
        }
        idle.push_back(fd);
        while (g_main_context_iteration(context, FALSE)) {
        }
    }
    auto closedByListener = [&] {
        size_t closed = 0;
        for (int fd : idle) {
            char c;
            if (::recv(fd, &c, 1, MSG_DONTWAIT) == 0) ++closed;
        }
        return closed;
    };
    std::atomic<int> answered{-1};
    std::thread second([&] { answered = ShowRequestListener::SendShowRequest(socket) ? 1 : 0; });
    while (answered < 0) g_main_context_iteration(context, FALSE);
    second.join();
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(shown, 1);
    EXPECT_GE(closedByListener(), kIdle - ShowRequestListener::kMaxConnections)
        << "the listener holds at most " << ShowRequestListener::kMaxConnections << " connections";

    // The rest go after their time-out.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (closedByListener() < kIdle && std::chrono::steady_clock::now() < deadline) {
        if (!g_main_context_iteration(context, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(closedByListener(), kIdle);
    EXPECT_EQ(shown, 1);
    for (int fd : idle) ::close(fd);
    listener.Stop();
    g_main_context_unref(context);
}

TEST_F(SingleInstanceTest, AFolderOfSomeoneElseOrALinkIsNotUsed) {
    ScopedEnv none("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv temp("TMPDIR", tmp.path());
    ::mkdir((tmp / "elsewhere").c_str(), 0700);
    ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), (tmp / ("quelora-" + std::to_string(::getuid()))).c_str()), 0);
    EXPECT_EQ(SingleInstance::RuntimeFolder(), "");
    SingleInstance guard(kName);
    EXPECT_FALSE(guard.AlreadyExists());
    EXPECT_NE(guard.LastError(), 0);
}

TEST_F(SingleInstanceTest, OnlyTheHolderRemovesTheLockFileAndItsFolder) {
    ScopedEnv none("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv temp("TMPDIR", tmp.path());
    const std::string folder = tmp / ("quelora-" + std::to_string(::getuid()));
    {
        SingleInstance holder(kName);
        ASSERT_TRUE(holder.Held());
        SingleInstance other(kName);
        other.CloseAndRemove();  // holds nothing: does nothing
        EXPECT_TRUE(::access(holder.LockPath().c_str(), F_OK) == 0);
        holder.CloseAndRemove();
        EXPECT_FALSE(holder.Held());
        EXPECT_FALSE(::access(folder.c_str(), F_OK) == 0) << "the lock file, then its folder";
    }

    // The next start makes them anew.
    SingleInstance next(kName);
    EXPECT_TRUE(next.Held());
}

// ---- Starts as separate processes ---------------------------------------------------

namespace {

// One line appended to a file shared by several processes (one write each).
void AppendLine(const std::string& path, const std::string& line) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

long Count(const std::vector<std::string>& lines, const std::string& what) {
    return std::count(lines.begin(), lines.end(), what);
}

// Reads one line from a blocking descriptor; false at the end of input.
bool ReadLineFrom(int fd, std::string& line) {
    line.clear();
    char c;
    while (::read(fd, &c, 1) == 1) {
        if (c == '\n') return true;
        line += c;
    }
    return false;
}

// Whether the process's main thread sleeps between two tries of a start (the
// only sleep a start takes).
bool InRetryPause(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return (in >> number) && number == SYS_clock_nanosleep;
}

// Starts of the client as separate processes: this program run again with
// only the start below, in a runtime folder of the test's own.
class ClientStarts : public ::testing::Test {
protected:
    // listen: "now" (the window listens at once), a number of milliseconds
    // after which it listens, or "later" (at the command "listen" on its
    // input).
    testsupport::ChildProcess Start(const std::string& listen, int patienceMs) {
        testsupport::ChildProcess::Options options;
        options.pipeInput = true;
        options.quiet = true;
        options.environment = {{"XDG_RUNTIME_DIR", tmp.path()},
                               {"QUELORA_START_RECORD", record},
                               {"QUELORA_START_LISTEN", listen},
                               {"QUELORA_START_PATIENCE_MS", std::to_string(patienceMs)}};
        testsupport::ChildProcess child({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                         "--gtest_filter=ClientStart.DISABLED_Client"},
                                        options);
        EXPECT_TRUE(child.Started());
        return child;
    }
    static void Tell(testsupport::ChildProcess& child, const std::string& command) {
        std::string line = command + "\n";
        ASSERT_EQ(::write(child.InputFd(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    // Until the start sleeps between two tries (it found the lock taken and
    // nobody answering).
    static bool WaitUntilRetrying(testsupport::ChildProcess& start) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!InRetryPause(start.Pid())) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Until the record holds n lines (or a minute passed); the lines.
    std::vector<std::string> WaitForLines(size_t n) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        std::vector<std::string> lines;
        while ((lines = Lines(record)).size() < n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return lines;
    }

    TempDir tmp;
    std::string record = tmp / "record.txt";
};

} // namespace

// What a start of the client does with the lock and the socket, recorded:
// "run", "shown" or "unanswered" for the start, then "show" for every request
// its window took. The window takes commands on standard input: "listen",
// "busy" (it hears nothing until the next line), "quit" (it stops listening
// and ends with its input).
TEST(ClientStart, DISABLED_Client) {
    const char* record = std::getenv("QUELORA_START_RECORD");
    const char* listen = std::getenv("QUELORA_START_LISTEN");
    const char* patience = std::getenv("QUELORA_START_PATIENCE_MS");
    ASSERT_TRUE(record && listen && patience);

    SingleInstance instance(kName);
    SingleInstance::Claim claim = instance.ClaimOrShow(std::chrono::milliseconds(std::atoi(patience)));
    AppendLine(record, claim == SingleInstance::Claim::Run     ? "run"
                       : claim == SingleInstance::Claim::Shown ? "shown"
                                                               : "unanswered");
    if (claim != SingleInstance::Claim::Run) return;

    GMainContext* context = g_main_context_new();
    ShowRequestListener window;
    auto startListening = [&] {
        window.Start(instance.SocketPath(), context, [&] { AppendLine(record, "show"); }, instance.Held());
    };
    std::function<void()> startLater = startListening;
    if (std::string(listen) == "now") {
        startListening();
    } else if (std::isdigit(static_cast<unsigned char>(listen[0]))) {
        // A window that takes its time to come up, as the client's does.
        GSource* timer = g_timeout_source_new(static_cast<guint>(std::atoi(listen)));
        g_source_set_callback(
            timer,
            [](gpointer start) {
                (*static_cast<std::function<void()>*>(start))();
                return G_SOURCE_REMOVE;
            },
            &startLater, nullptr);
        g_source_attach(timer, context);
        g_source_unref(timer);
    }
    bool ended = false;
    std::string pending;
    GSource* input = g_unix_fd_source_new(0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_callback(input, G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer data) -> gboolean {
                              auto* handler = static_cast<std::function<bool()>*>(data);
                              return (*handler)() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
                          }),
                          new std::function<bool()>([&] {
                              std::string command;
                              if (!ReadLineFrom(0, command)) return ended = true, false;
                              if (command == "listen") startListening();
                              else if (command == "busy") ReadLineFrom(0, command);
                              else if (command == "quit") {
                                  window.Stop();
                                  while (ReadLineFrom(0, command)) {
                                  }
                                  return ended = true, false;
                              }
                              return true;
                          }),
                          [](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
    g_source_attach(input, context);
    while (!ended) g_main_context_iteration(context, TRUE);
    g_source_destroy(input);
    g_source_unref(input);
    window.Stop();
    g_main_context_unref(context);
}

// Many starts at the same moment, again and again: one of them runs, every
// other one has the running client show itself once its window is up and
// ends.
TEST_F(ClientStarts, StartsAtTheSameMomentMakeOneClient) {
    constexpr int kStarts = 6;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ::unlink(record.c_str());
        std::vector<testsupport::ChildProcess> starts;
        for (int i = 0; i < kStarts; ++i) starts.push_back(Start("500", 30000));
        std::vector<std::string> lines = WaitForLines(2 * kStarts - 1);
        EXPECT_EQ(Count(lines, "run"), 1);
        EXPECT_EQ(Count(lines, "shown"), kStarts - 1);
        EXPECT_EQ(Count(lines, "show"), kStarts - 1);
        for (auto& start : starts) start.CloseInput();
        for (auto& start : starts) EXPECT_EQ(start.Wait(std::chrono::seconds(30)), 0);
    }
}

// A client that does not listen yet (still starting) or does not answer
// (its window is busy) keeps every later start from running: they wait for
// it, are shown once it answers, and end unanswered when it never does.
TEST_F(ClientStarts, AFirstThatIsSlowToListenOrBusyIsStillTheOnlyClient) {
    testsupport::ChildProcess first = Start("later", 30000);
    ASSERT_EQ(WaitForLines(1), std::vector<std::string>{"run"});

    // Not listening for longer than these starts wait.
    std::vector<testsupport::ChildProcess> starts;
    for (int i = 0; i < 3; ++i) starts.push_back(Start("now", 2500));
    std::vector<std::string> lines = WaitForLines(4);
    EXPECT_EQ(Count(lines, "unanswered"), 3);
    EXPECT_EQ(Count(lines, "run"), 1);
    for (auto& start : starts) EXPECT_EQ(start.Wait(std::chrono::seconds(30)), 0);

    // Starts that came while the client was not listening yet are shown once it is.
    starts.clear();
    for (int i = 0; i < 3; ++i) starts.push_back(Start("now", 30000));
    for (auto& start : starts) ASSERT_TRUE(WaitUntilRetrying(start));
    Tell(first, "listen");
    lines = WaitForLines(10);
    EXPECT_EQ(Count(lines, "shown"), 3);
    EXPECT_EQ(Count(lines, "show"), 3);
    EXPECT_EQ(Count(lines, "run"), 1);

    // Busy: the request waits in the socket past the start's patience and is
    // served once the window is free again.
    Tell(first, "busy");
    testsupport::ChildProcess busy = Start("now", 2500);
    lines = WaitForLines(11);
    EXPECT_EQ(lines.back(), "unanswered");
    Tell(first, "free");
    lines = WaitForLines(12);
    EXPECT_EQ(lines.back(), "show");
    EXPECT_EQ(Count(lines, "run"), 1);

    first.CloseInput();
    EXPECT_EQ(first.Wait(std::chrono::seconds(30)), 0);
}

// A client on its way out no longer answers but still holds the lock for a
// moment: a start meanwhile waits for it to end and then runs.
TEST_F(ClientStarts, AStartWhileTheClientShutsDownRunsOnceItEnded) {
    testsupport::ChildProcess first = Start("now", 30000);
    ASSERT_EQ(WaitForLines(1), std::vector<std::string>{"run"});
    Tell(first, "quit");
    testsupport::ChildProcess next = Start("now", 30000);
    ASSERT_TRUE(WaitUntilRetrying(next));
    first.CloseInput();
    EXPECT_EQ(first.Wait(std::chrono::seconds(30)), 0);
    EXPECT_EQ(WaitForLines(2), (std::vector<std::string>{"run", "run"}));
    next.CloseInput();
    EXPECT_EQ(next.Wait(std::chrono::seconds(30)), 0);
}
