// Whether a catalogue item is on this machine, as the list rows show it: games
// and add-ons by the client's own records in "config.ini", accelerators and
// the two game launchers by what their installers left in the Wine prefix's
// registry.
#include <dirent.h>

#include "core/Data.h"
#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "install/AcceleratorDetection.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "platform/WinePaths.h"
#include "ui/MainWnd.h"

namespace {

// A path that a Windows program wrote, as this machine names it ("" when the
// prefix has no such drive). A path without a drive is taken as it is.
std::wstring LocalPath(const std::wstring& path) {
    if (path.size() >= 2 && path[1] == L':')
        return platform::FromUtf8(platform::WinePaths::FromEnvironment().ToLinux(path));
    return path;
}

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}


bool LauncherExists(RegRoot root, const wchar_t* key, const wchar_t* value, const wchar_t* exe) {
    std::wstring folder;
    if (!GetRegValueW(root, key, value, kRegSz, folder) || folder.empty()) return false;
    return FileExists(LocalPath(folder + exe));
}

} // namespace

bool CMainWnd::IsFolderEmpty(const std::wstring& folder) {
    if (folder.empty()) return true;
    DIR* dir = ::opendir(platform::FileName(folder).c_str());
    if (!dir) return true;
    bool empty = true;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

std::set<std::wstring> CMainWnd::InstalledSections() const {
    std::set<std::wstring> marked;
    const platform::IniFile config(platform::FileName(g_Data.GetConfigIniPath()));
    for (const std::wstring& section : config.SectionNames()) {
        const std::wstring lower = Lower(section);
        if ((lower.rfind(L"game_", 0) == 0 || lower.rfind(L"plugin_", 0) == 0) &&
            jsonread::AtoiText(config.GetString(section, L"installed")) == 1)
            marked.insert(lower);
    }
    return marked;
}

bool CMainWnd::IsGameInstalled(const GameInfo& game, const std::set<std::wstring>& marked) const {
    return marked.count(Lower(L"game_" + game.game_id)) &&
           !IsFolderEmpty(g_Data.GetGameInstallPath(jsonread::AtoiText(game.game_id)));
}

bool CMainWnd::IsPluginInstalled(const PluginInfo& plugin, const std::set<std::wstring>& marked) const {
    return marked.count(Lower(L"plugin_" + plugin.plugins_id)) &&
           !IsFolderEmpty(g_Data.GetPluginInstallPath(jsonread::AtoiText(plugin.plugins_id)));
}

bool CMainWnd::IsNexonLauncherInstalled() const {
    return LauncherExists(RegRoot::CurrentUser, L"SOFTWARE\\Nexon Launcher", L"Install Directory",
                          L"\\nexon_launcher.exe");
}

bool CMainWnd::IsReflectionLauncherInstalled() const {
    return LauncherExists(RegRoot::LocalMachine, L"SOFTWARE\\d0673521-1e7c-5647-8f72-b2cae5719a78",
                          L"InstallLocation", L"\\ReflectionNetworkLauncher.exe");
}

bool CMainWnd::IsAcceleratorInstalled(const AcceleratorInfo& item) const {
    return install::IsAcceleratorInstalled(item);
}
