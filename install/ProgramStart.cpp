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

namespace {

// What a Windows program wrote into the registry reaches the prefix's hive
// files only when the prefix's wineserver saves them: as it ends, a few
// seconds after the prefix's last program, or every 30 s while others still
// run. Whoever reads the keys a setup just wrote waits for one or the other.
void WaitForPrefixRegistry() {
    platform::Process server = platform::Process::Start("wineserver", {"-w"}, {},
                                                        {{"WINEPREFIX", platform::KnownFolders::WinePrefix()}});
    if (server.IsStarted()) server.Wait(nullptr, std::chrono::seconds(35));
}

} // namespace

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
