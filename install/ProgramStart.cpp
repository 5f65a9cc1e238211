#include "install/ProgramStart.h"

#include "platform/KnownFolders.h"
#include "platform/Text.h"

namespace install {

platform::Process StartProgram(const std::wstring& program, const std::vector<std::string>& args,
                               const std::wstring& workFolder, std::wstring* why) {
    const std::string file = platform::FileName(program);
    if (platform::Process::IsWindowsProgram(file) && platform::Process::FindWine().empty()) {
        if (why) *why = kNoWine;
        return platform::Process();
    }
    std::string error;
    platform::Process process = platform::Process::Start(
        file, args, platform::FileName(workFolder), {{"WINEPREFIX", platform::KnownFolders::WinePrefix()}}, &error);
    if (!process.IsStarted() && why) *why = platform::FromUtf8(error);
    return process;
}

void WaitForPrefixRegistry(std::chrono::milliseconds limit) {
    if (platform::Process::FindWine().empty()) return;
    platform::Process server = platform::Process::Start(
        "wineserver", {"-w"}, {}, {{"WINEPREFIX", platform::KnownFolders::WinePrefix()}});
    if (server.IsStarted()) server.Wait(nullptr, limit);
}

bool RunProgramAndWait(const std::wstring& program, bool* stopped, std::wstring* why) {
    if (stopped) *stopped = false;
    platform::Process process = StartProgram(program, {}, {}, why);
    if (!process.IsStarted()) return false;
    const platform::Process::WaitResult result = process.Wait();
    if (result == platform::Process::WaitResult::Stopped && stopped) *stopped = true;
    if (result == platform::Process::WaitResult::Exited && platform::Process::IsWindowsProgram(platform::FileName(program)))
        WaitForPrefixRegistry();
    return true;
}

} // namespace install
