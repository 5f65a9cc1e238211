#include "update/KillProcesses.h"

#include <filesystem>
#include <set>
#include <string_view>

#include "platform/KnownFolders.h"
#include "platform/Process.h"

bool KillProcessesByName(const std::string& program) {
    namespace fs = std::filesystem;
    std::error_code error;
    const std::string folder =
        platform::KnownFolders::ProgramFolderOf(fs::weakly_canonical(program, error).string());
    // The program files of this install's clients: the one there now, and
    // those of versions replaced since a client started (their files are
    // gone, their version folder was this install's).
    std::set<std::string> files{program};
    constexpr std::string_view kDeleted = " (deleted)";
    for (pid_t pid : platform::Process::FindByName(fs::path(program).filename().string())) {
        std::string exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
        if (error) continue;
        if (exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
        if (platform::KnownFolders::ProgramFolderOf(exe) == folder) files.insert(exe);
    }
    bool listed = true;
    for (const std::string& file : files) listed = platform::Process::EndByExecutable(file) && listed;
    return listed;
}
