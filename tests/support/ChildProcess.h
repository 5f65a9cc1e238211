#pragma once
// A program a test starts (an X server, a bus daemon, the stand-in service,
// the client under test) that never outlives the test program: the kernel
// signals it when the test program dies, however it dies, also by SIGKILL.
//
// The tie is to the thread that starts the child (the kernel watches the
// parent thread), so it is made only when the child is started on the main
// thread; children started elsewhere rely on the test runner's clean-up.
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    struct Options {
        // Variables added to (or replacing those of) this program's.
        std::vector<std::pair<std::string, std::string>> environment;
        std::string workFolder;  // empty: this program's
        // A pipe to the child's standard input (closing it is end of input).
        bool pipeInput = false;
        // The child's descriptor that becomes a pipe read by ReadLine, or -1.
        int outputFd = -1;
        // Standard output and error to /dev/null instead of this program's.
        bool quiet = false;
        // What the child gets when this program dies.
        int deathSignal = SIGKILL;
    };

    ChildProcess() = default;
    // Starts argv[0] (a path or a name on the PATH); Started() says whether
    // it did, and *error why not.
    ChildProcess(const std::vector<std::string>& argv, const Options& options, std::string* error = nullptr);
    ~ChildProcess();  // Stop()
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // One line (without its end) from the output pipe; "" when none came in time.
    std::string ReadLine(std::chrono::milliseconds timeout);
    int InputFd() const { return m_input; }
    void CloseInput();

    // Waits for the child to end: its exit code, or 128 + the signal that
    // ended it; nullopt when it still runs after timeout. Once it ended, the
    // same code comes back at every call.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    bool Running() { return Started() && !Wait(std::chrono::milliseconds(0)); }

    // SIGTERM, and SIGKILL when it is still there after grace; then reaped.
    void Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

private:
    void Release();

    pid_t m_pid = -1;
    std::optional<int> m_exitCode;
    int m_input = -1;
    int m_output = -1;
};

// What /proc says of a process (of any parent); nullopt once it is gone.
struct ProcessState {
    char state = 0;  // 'R', 'S', 'D', 'T', 'Z' (ended, not yet reaped), ...
    pid_t parent = 0;
    std::string name;
};
std::optional<ProcessState> ReadProcessState(pid_t pid);

} // namespace testsupport
