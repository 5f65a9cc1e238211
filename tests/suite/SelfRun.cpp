/*
 * Runs shell commands under a time limit and watches processes by id, for tests that look at a
 * program from outside. RunSelf finds its own executable and goes through RunCaptured, while
 * AllEnd polls Alive for the ids such a run wrote down.
 */
#include "SelfRun.h"

#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace suitetest {

Captured RunCaptured(const std::string& commandLine, int boundSeconds) {
    // Into a file, not a pipe: a process the command leaves running must
    // not hold this call until it ends.
    testsupport::TempDir tmp;
    const std::string file = tmp / "output";
    Captured run;
    // The command's output goes to the file, so echo is all that RunOutput receives: "3\n" becomes
    // exit code 3. A command that ignores the time-out's SIGTERM is killed 5 seconds later.
    std::string code = testsupport::RunOutput("timeout -k 5 " + std::to_string(boundSeconds) + " " + commandLine +
                                              " >'" + file + "' 2>&1 </dev/null; echo $?");
    run.output = testsupport::ReadFile(file);
    if (!code.empty()) run.exitCode = std::stoi(code);
    return run;
}

Captured RunSelf(const std::string& filter, const std::string& environment) {
    char self[4096] = {};
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    return RunCaptured("env " + environment + " '" + std::string(self, n) +
                       "' --gtest_also_run_disabled_tests --gtest_filter='" + filter + "'");
}

bool Alive(pid_t pid) {
    auto st = testsupport::ReadProcessState(pid);
    return st && st->state != 'Z' && st->state != 'X';
}

bool AllEnd(const std::string& pids, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        bool any = false;
        std::istringstream in(pids);
        for (pid_t pid; in >> pid;) any = any || Alive(pid);
        if (!any) return true;
        // Tested after the scan, so even a time-out of 0 gets one full look.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace suitetest
