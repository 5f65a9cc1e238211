#pragma once
// Runs programs the suite's tooling tests look at from outside: a disabled
// test of this program in a program of its own (one that fails, or is
// killed), or the test runner.
#include <sys/types.h>

#include <string>

namespace suitetest {

struct Captured {
    std::string output;  // standard output and error together
    int exitCode = -1;   // 128 + N when signal N ended it
};

// A shell command line, ended after boundSeconds (exit code 124 then): a
// bound for a run that hangs, under the harness's 300 s, never a timing that
// a busy machine could miss.
Captured RunCaptured(const std::string& commandLine, int boundSeconds = 240);

// This program with --gtest_filter=filter (disabled tests included), after
// the environment assignments ("NAME=value ...").
Captured RunSelf(const std::string& filter, const std::string& environment = "");

// True while pid runs (a process that ended but is not yet reaped does not).
bool Alive(pid_t pid);
// Until none of the processes runs, or the time-out; true when none does.
bool AllEnd(const std::string& pids, int timeoutMs = 60000);

} // namespace suitetest
