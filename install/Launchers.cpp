#include "install/Launchers.h"

#include "core/SystemHelpers.h"
#include "install/FolderHelpers.h"
#include "install/InstallRecords.h"
#include "install/StartChecks.h"
#include "platform/Text.h"
#include "platform/WinePaths.h"

namespace install {

namespace {

const wchar_t* const kNexonKey = L"SOFTWARE\\Nexon Launcher";
const wchar_t* const kNexonValue = L"Install Directory";
const wchar_t* const kReflectionKey = L"SOFTWARE\\d0673521-1e7c-5647-8f72-b2cae5719a78";
const wchar_t* const kReflectionValue = L"InstallLocation";

std::wstring ReflectionLocation() {
    std::wstring value;
    return GetRegValueW(RegRoot::LocalMachine, kReflectionKey, kReflectionValue, kRegSz, value) ? value
                                                                                                 : std::wstring();
}

// The launcher counts as installed when its entry names a folder that holds
// its program.
bool HoldsProgram(const std::wstring& windowsFolder, const wchar_t* program) {
    return !windowsFolder.empty() && FileExists(LinuxPathOf(windowsFolder + L"\\" + program));
}

} // namespace

std::wstring LinuxPathOf(const std::wstring& windowsPath) {
    return platform::FromUtf8(platform::WinePaths::FromEnvironment().ToLinux(windowsPath));
}

std::wstring NexonLauncherWindowsFolder() {
    std::wstring value;
    return GetRegValueW(RegRoot::CurrentUser, kNexonKey, kNexonValue, kRegSz, value) ? value : std::wstring();
}

std::wstring NexonLauncherFolder() {
    const std::wstring folder = NexonLauncherWindowsFolder();
    return folder.empty() ? std::wstring() : LinuxPathOf(folder);
}

bool IsNexonLauncherInstalled() { return HoldsProgram(NexonLauncherWindowsFolder(), L"nexon_launcher.exe"); }

bool IsReflectionLauncherInstalled() { return HoldsProgram(ReflectionLocation(), L"ReflectionNetworkLauncher.exe"); }

LauncherOutcome CompleteLauncherInstall(const GameInfo& launcher) {
    const bool nexon = jsonread::AtoiText(launcher.game_id) == kNexonLauncherGame;
    LauncherOutcome outcome;
    outcome.installed = nexon ? IsNexonLauncherInstalled() : IsReflectionLauncherInstalled();
    if (!outcome.installed) return outcome;
    SetItemInstalled(RecordKind::Game, launcher.game_id, true);

    const int body = nexon ? kNexonGame : kReflectionGame;
    const std::wstring bodyId = std::to_wstring(body);
    if (!IsFolderEmpty(GetGameInstallPath(body))) {
        outcome.startBody = jsonread::AtoiText(ReadRecord(RecordKind::Game, bodyId, RecordKey::Installed)) != 1;
        return outcome;
    }
    const auto copyFromLauncher = [&](RecordKey key) {
        WriteRecord(RecordKind::Game, bodyId, key, ReadRecord(RecordKind::Game, launcher.game_id, key));
    };
    copyFromLauncher(RecordKey::Path);
    if (nexon) {
        copyFromLauncher(RecordKey::InstallPath);
    } else {
        // The body goes into "D4R_ENRU" beside the launcher's own folder.
        const std::wstring location = ReflectionLocation();
        const size_t slash = location.find_last_of(L"\\/");
        const std::wstring folder =
            slash == std::wstring::npos ? std::wstring() : LinuxPathOf(location.substr(0, slash) + L"\\D4R_ENRU\\");
        if (!folder.empty()) WriteRecord(RecordKind::Game, bodyId, RecordKey::InstallPath, WithTrailingSlash(folder));
    }
    outcome.startBody = true;
    return outcome;
}

} // namespace install
