#pragma once
// Starting other programs, waiting for them, and finding and ending running
// programs by name.
//
// Programs start from an argument vector, never through a shell. A file that
// starts with "MZ" is a Windows program: it starts as `wine <file> <args>`
// with wine from the PATH (and the environment's WINEPREFIX), under a UTF-8
// locale; without wine the start fails with a clear reason.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <sys/types.h>

namespace platform {

class Process {
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;
    enum class WaitResult { Exited, Stopped, TimedOut, Failed };

    Process() = default;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    // A program that is not waited for goes on running; it is reaped by the
    // default main context when it ends.
    ~Process();

    // program: a path, or a name looked up in the PATH. workFolder: empty to
    // keep the caller's. environment: variables added to (or replacing those
    // of) the caller's. On failure the result is not started and *error
    // says why.
    static Process Start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workFolder = {}, const Environment& environment = {},
                         std::string* error = nullptr);

    // Starts the Windows program file through the Wine program wine (a
    // path), as Start does for a Windows program with wine from the PATH.
    static Process StartWithWine(const std::string& wine, const std::string& file, const std::vector<std::string>& args,
                                 const std::string& workFolder = {}, const Environment& environment = {},
                                 std::string* error = nullptr);

    bool IsStarted() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // Waits until the program ends (or timeout passes), looking at the calling
    // worker's stop token all the while: a stop ends the wait with Stopped and
    // leaves the program running. exitCode: the program's exit status, or
    // 128 + the signal that ended it.
    WaitResult Wait(int* exitCode = nullptr, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // The program runs on on its own; this object forgets it.
    void Detach();

    // True for a file that starts with "MZ".
    static bool IsWindowsProgram(const std::string& file);
    // The wine program on the PATH, or empty.
    static std::string FindWine();

    // Processes of the user, other than the caller, whose program is named
    // name; "x.exe" and "x" both find a native "x" and a Windows "x.exe".
    static std::vector<pid_t> FindByName(std::string_view name, bool caseSensitive = true);
    // Ends the processes FindByName(name) finds (only the first unless all):
    // SIGTERM, then SIGKILL for those still there after grace. False when the
    // list of processes cannot be read.
    static bool EndByName(std::string_view name, bool all,
                          std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

    // Processes of the user, other than the caller, that run the program file
    // at path (also when the file was replaced or removed since they started).
    // everyVersion: also those that run the program of that name from another
    // version folder of the same install (KnownFolders::ProgramFolderOf), one
    // that a newer version replaced since they started.
    static std::vector<pid_t> FindByExecutable(const std::string& path, bool everyVersion = false);
    // Ends the processes FindByExecutable(path, everyVersion) finds, as
    // EndByName does.
    static bool EndByExecutable(const std::string& path, bool everyVersion = false,
                                std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

private:
    explicit Process(pid_t pid) : m_pid(pid) {}
    // forWine: the environment gets a UTF-8 locale.
    static Process Spawn(std::vector<std::string> argv, const std::string& workFolder, const Environment& environment,
                         bool forWine, std::string* error);
    pid_t m_pid = -1;
};

} // namespace platform
