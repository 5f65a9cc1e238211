#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/ShowRequestListener.h"
#include "platform/SingleInstance.h"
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
// second start hears no answer and goes on as a client of its own, but the
// socket stays the first one's: once free, the first client shows itself, and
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
