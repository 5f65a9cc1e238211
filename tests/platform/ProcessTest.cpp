/*
 * Runs real child processes to check how Process starts, waits for, finds and ends programs. Most
 * tests start sh or a copy of sleep, under a name or path of the test's own so that a search meets
 * only its own children. A shell script placed first in PATH stands in for wine and writes down
 * what it was given. Exit codes follow the shell's rule, 128 plus the signal number for a killed
 * program, and once a wait has reported the exit, IsStarted is false.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <future>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Process.h"
#include "platform/StopToken.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace platform;
using namespace std::chrono_literals;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// A copy of a system program under a name no other process has.
std::string CopyProgram(const TempDir& tmp, const std::string& from, const std::string& name) {
    std::string to = tmp / name;
    std::filesystem::copy_file(from, to);
    return to;
}

// A program name of this test program's own, short enough to be the whole
// process name: other runs of the suite may be ending theirs at the same time.
std::string OwnName(const std::string& stem) { return "qlt-" + stem + std::to_string(::getpid()); }

// Waits at most 10 s, so a program that hangs fails the test and does not block the suite. The
// code stays -1 if no exit was seen.
int WaitForExit(Process& p) {
    int code = -1;
    EXPECT_EQ(p.Wait(&code, 10s), Process::WaitResult::Exited);
    return code;
}

} // namespace

TEST(ProcessTest, StartsFromAnArgumentVectorInAFolderWithMoreEnvironment) {
    TempDir tmp;
    std::filesystem::create_directory(tmp / "work");
    std::string error;
    // The name has no slash, so it is looked up in PATH. The argument after the script becomes $0,
    // and the last three become "$@".
    Process p = Process::Start("sh",
                               {"-c", "printf '%s|' \"$@\" > out; pwd >> out; printf '%s' \"$EXTRA\" >> out; exit 7",
                                "sh", "a b", "$HOME", "'q'"},
                               tmp / "work", {{"EXTRA", "x y"}}, &error);
    ASSERT_TRUE(p.IsStarted()) << error;
    EXPECT_EQ(WaitForExit(p), 7);
    // printf repeats its format for each argument, so every one ends in a bar. That $HOME and the
    // quotes come out untouched shows that no shell reads the arguments on the way.
    EXPECT_EQ(ReadFile(tmp / "work/out"), "a b|$HOME|'q'|" + (tmp / "work") + "\nx y");
}

TEST(ProcessTest, AWindowsProgramStartsThroughWine) {
    TempDir tmp;
    // The length is given because the literal holds a NUL, which would otherwise end the string.
    WriteFile(tmp / "setup.exe", std::string("MZ\x90\0", 4));
    WriteFile(tmp / "bin/wine", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\nexit 3\n");
    std::filesystem::permissions(tmp / "bin/wine", std::filesystem::perms::owner_all);
    {
        ScopedEnv path("PATH", tmp / "bin" + ":/usr/bin:/bin");
        EXPECT_EQ(Process::FindWine(), tmp / "bin/wine");
        Process p = Process::Start(tmp / "setup.exe", {"/S", "update-install"});
        ASSERT_TRUE(p.IsStarted());
        EXPECT_EQ(WaitForExit(p), 3);
        // Wine gets the program's path first, then the caller's arguments unchanged.
        EXPECT_EQ(ReadFile(tmp / "bin/args"), tmp / "setup.exe" + "\n/S\nupdate-install\n");
    }
    // A PATH without wine (the machine itself has one).
    ScopedEnv path("PATH", tmp / "no-wine");
    std::string error;
    Process p = Process::Start(tmp / "setup.exe", {}, {}, {}, &error);
    EXPECT_FALSE(p.IsStarted());
    EXPECT_NE(error.find("wine"), std::string::npos) << error;
}

// Wine maps file names through the locale: a Windows program always gets a
// UTF-8 one, the session's language kept where it has one.
TEST(ProcessTest, AWindowsProgramGetsAUtf8Locale) {
    TempDir tmp;
    WriteFile(tmp / "setup.exe", std::string("MZ\x90\0", 4));
    // "${LC_ALL-unset}", without a colon, gives "unset" only when the variable does not exist; an
    // empty LC_ALL would be written as empty and fail the comparison.
    WriteFile(tmp / "bin/wine", "#!/bin/sh\nprintf '%s' \"${LC_ALL-unset}\" > \"$(dirname \"$0\")/lc_all\"\n");
    std::filesystem::permissions(tmp / "bin/wine", std::filesystem::perms::owner_all);
    ScopedEnv path("PATH", tmp / "bin" + ":/usr/bin:/bin");
    struct Case {
        const char* lcAll;
        const char* lang;
        const char* expected;  // LC_ALL the program sees
    } cases[] = {
        {nullptr, nullptr, "C.UTF-8"},  // a bare login: the POSIX locale
        {nullptr, "C", "C.UTF-8"},
        {"POSIX", "en_US.UTF-8", "C.UTF-8"},
        {"xx_YY.ISO-8859-1", nullptr, "C.UTF-8"},  // no such language installed
        {nullptr, "C.UTF-8", "unset"},
        {nullptr, "en_US.utf8", "unset"},
        {"C.utf8", nullptr, "C.utf8"},
    };
    auto value = [](const char* text) { return text ? std::optional<std::string>(text) : std::nullopt; };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " / " + (c.lang ? c.lang : "-"));
        ScopedEnv lcAll("LC_ALL", value(c.lcAll));
        // LC_CTYPE ranks above LANG, so a value from the machine running the tests could decide
        // the cases that are meant to turn on LANG.
        ScopedEnv lcCtype("LC_CTYPE", std::nullopt);
        ScopedEnv lang("LANG", value(c.lang));
        Process p = Process::Start(tmp / "setup.exe", {});
        ASSERT_TRUE(p.IsStarted());
        EXPECT_EQ(WaitForExit(p), 0);
        // "unset" means the session's own LANG was already UTF-8, so LC_ALL is not added and the
        // language stays.
        EXPECT_EQ(ReadFile(tmp / "bin/lc_all"), c.expected);
    }
    // A native program keeps the caller's locale.
    ScopedEnv lcAll("LC_ALL", std::nullopt);
    // With neither variable set a Windows program would get C.UTF-8, as in the first case above;
    // sh must see no LC_ALL at all.
    ScopedEnv lang("LANG", std::nullopt);
    Process p = Process::Start("sh", {"-c", "printf '%s' \"${LC_ALL-unset}\" > lc_all"}, tmp.path());
    ASSERT_TRUE(p.IsStarted());
    EXPECT_EQ(WaitForExit(p), 0);
    EXPECT_EQ(ReadFile(tmp / "lc_all"), "unset");
}

TEST(ProcessTest, StartFailuresAreReported) {
    TempDir tmp;
    std::string error;
    EXPECT_FALSE(Process::Start("no-such-program-quelora", {}, {}, {}, &error).IsStarted());
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(Process::Start(tmp / "missing", {}, {}, {}, &error).IsStarted());
    EXPECT_FALSE(error.empty());
    // A Process that was never started has nothing to wait for, so the wait fails at once and does
    // not block.
    EXPECT_EQ(Process().Wait(), Process::WaitResult::Failed);
}

TEST(ProcessTest, WaitEndsOnStopTimeoutOrSignal) {
    Process p = Process::Start("sleep", {"30"});
    ASSERT_TRUE(p.IsStarted());
    EXPECT_EQ(p.Wait(nullptr, 50ms), Process::WaitResult::TimedOut);

    StopToken token;
    Process::WaitResult result{};
    std::thread worker([&] {
        // The token is set on the worker because that is the thread that waits. It is taken back
        // before the thread ends, so no pointer to this local object stays behind.
        SetCurrentStopToken(&token);
        result = p.Wait();
        SetCurrentStopToken(nullptr);
    });
    std::this_thread::sleep_for(50ms);
    token.RequestStop();
    worker.join();
    // Reading the result needs no lock: the worker wrote it before join returned.
    EXPECT_EQ(result, Process::WaitResult::Stopped);
    ASSERT_TRUE(p.IsStarted()) << "a stopped wait leaves the program running";

    ::kill(p.Pid(), SIGKILL);
    // SIGKILL is 9, so the code is 137.
    EXPECT_EQ(WaitForExit(p), 128 + SIGKILL);
    EXPECT_FALSE(p.IsStarted());
}

TEST(ProcessTest, FindsAndEndsProcessesByName) {
    TempDir tmp;
    // The name is "qlt-s" and the process id: with seven digits that is 12 characters, within the
    // 15 that Linux keeps of a process name.
    const std::string name = OwnName("s");
    std::string sleeper = CopyProgram(tmp, "/bin/sleep", name);
    Process a = Process::Start(sleeper, {"30"});
    Process b = Process::Start(sleeper, {"30"});
    ASSERT_TRUE(a.IsStarted() && b.IsStarted());

    // The .exe ending is ignored, so a Windows name finds the native process. The order of the
    // result is not relied on, hence the sorting of both lists.
    auto found = Process::FindByName(name + ".exe");
    std::sort(found.begin(), found.end());
    std::vector<pid_t> expected{a.Pid(), b.Pid()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    std::string upper = name;
    // Takes unsigned char because toupper is undefined for negative values.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_TRUE(Process::FindByName(upper).empty());
    EXPECT_EQ(Process::FindByName(upper, false).size(), 2u);
    // A name that lacks the last character must not match: names are compared whole, not by
    // prefix.
    EXPECT_TRUE(Process::FindByName(name.substr(0, name.size() - 1)).empty());

    EXPECT_TRUE(Process::EndByName(name, false));
    int endedCount = 0;
    for (Process* p : {&a, &b}) {
        int code = 0;
        // The process left running uses up the 100 ms and is not counted; the ended one reports
        // 128 + 15 = 143.
        if (p->Wait(&code, 100ms) == Process::WaitResult::Exited) {
            EXPECT_EQ(code, 128 + SIGTERM);
            ++endedCount;
        }
    }
    EXPECT_EQ(endedCount, 1) << "only the first one unless all are asked for";

    EXPECT_TRUE(Process::EndByName(name + ".exe", true));
    // The loop above has already collected the ended process, so IsStarted is false for it and
    // this picks the survivor.
    Process& rest = a.IsStarted() ? a : b;
    EXPECT_EQ(WaitForExit(rest), 128 + SIGTERM);
}

TEST(ProcessTest, EndingIgnoresTheCallerAndForcesTheStubborn) {
    TempDir tmp;
    std::string self = std::filesystem::read_symlink("/proc/self/exe").filename();
    auto own = Process::FindByName(self);
    // The test's own process is left out of the search, so a program can end other copies of
    // itself without ending itself.
    EXPECT_EQ(std::count(own.begin(), own.end(), ::getpid()), 0);

    const std::string name = OwnName("b");
    std::string shell = CopyProgram(tmp, "/bin/sh", name);
    // The shell ignores SIGTERM first and creates the file second, so once "ready" exists the trap
    // is surely in place. The endless loop uses only shell built-ins and starts no children.
    Process p = Process::Start(shell, {"-c", "trap '' TERM; : > ready; while :; do :; done"}, tmp.path());
    ASSERT_TRUE(p.IsStarted());
    while (!std::filesystem::exists(tmp / "ready")) std::this_thread::sleep_for(5ms);
    // SIGTERM does nothing here, so after the 200 ms of grace the process is killed, which the
    // exit code 137 shows.
    EXPECT_TRUE(Process::EndByName(name, true, 200ms));
    EXPECT_EQ(WaitForExit(p), 128 + SIGKILL);
}

// Two installs of one program: only the one asked for is found and ended,
// also after its file was replaced on disk (an update).
TEST(ProcessTest, FindsAndEndsOneInstallsProgramOnly) {
    TempDir tmp;
    std::filesystem::create_directories(tmp / "mine");
    std::filesystem::create_directories(tmp / "other");
    const std::string mine = CopyProgram(tmp, "/bin/sleep", "mine/qlt-client");
    const std::string other = CopyProgram(tmp, "/bin/sleep", "other/qlt-client");
    Process a = Process::Start(mine, {"30"});
    Process b = Process::Start(other, {"30"});
    ASSERT_TRUE(a.IsStarted() && b.IsStarted());

    // The path is put in its plain form before comparing: other/../mine is the same folder as
    // mine.
    EXPECT_EQ(Process::FindByExecutable(tmp / "other/../mine/qlt-client"), std::vector<pid_t>{a.Pid()});
    // The new copy is another file under the old path. Linux then marks the running program's
    // /proc link as deleted, and the process must still be found by that path.
    std::filesystem::remove(mine);
    std::filesystem::copy_file("/bin/sleep", mine);
    EXPECT_EQ(Process::FindByExecutable(mine), std::vector<pid_t>{a.Pid()});
    EXPECT_TRUE(Process::FindByExecutable(tmp / "qlt-client").empty());

    EXPECT_TRUE(Process::EndByExecutable(mine));
    int code = 0;
    EXPECT_EQ(a.Wait(&code, 5s), Process::WaitResult::Exited);
    EXPECT_EQ(code, 128 + SIGTERM);
    EXPECT_EQ(b.Wait(nullptr, 100ms), Process::WaitResult::TimedOut) << "another install's program runs on";
    ::kill(b.Pid(), SIGKILL);
    // Collects the killed child, so no zombie outlives the test.
    WaitForExit(b);
}

TEST(ProcessTest, OnlyARegularFileCanBeAWindowsProgram) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "setup.exe", "MZ\x90");
    EXPECT_TRUE(Process::IsWindowsProgram(dir / "setup.exe"));
    EXPECT_FALSE(Process::IsWindowsProgram(dir.path()));
    // A FIFO named like a program: the check answers at once, without
    // waiting for a writer.
    ASSERT_EQ(::mkfifo((dir / "game.exe").c_str(), 0600), 0);
    // The check runs on its own thread so that the wait for it can be limited to 5 s.
    auto answer = std::async(std::launch::async, [&] { return Process::IsWindowsProgram(dir / "game.exe"); });
    if (answer.wait_for(5s) != std::future_status::ready) {
        // Opening the FIFO for writing releases a reader stuck in open. Without this the future's
        // destructor would wait for ever. O_NONBLOCK makes the open fail if there is no reader, so
        // the test itself cannot hang.
        const int writer = ::open((dir / "game.exe").c_str(), O_WRONLY | O_NONBLOCK);
        ADD_FAILURE() << "the check waited on the FIFO";
        // The writer is closed only after the answer, so the released reader has time to finish;
        // it holds no data to give.
        answer.wait();
        if (writer >= 0) ::close(writer);
    }
    EXPECT_FALSE(answer.get());
}
