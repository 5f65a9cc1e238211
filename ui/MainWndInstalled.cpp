// Whether a catalogue item is on this machine, as the list rows show it: games
// and add-ons by the client's own records in "config.ini", accelerators and
// the two game launchers by what their installers left in the Wine prefix's
// registry.
#include "core/Data.h"
#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "install/AcceleratorDetection.h"
#include "install/FolderHelpers.h"
#include "install/Launchers.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "ui/MainWnd.h"

namespace {

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

} // namespace

bool CMainWnd::IsFolderEmpty(const std::wstring& folder) { return install::IsFolderEmpty(folder); }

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

bool CMainWnd::IsNexonLauncherInstalled() const { return install::IsNexonLauncherInstalled(); }

bool CMainWnd::IsReflectionLauncherInstalled() const { return install::IsReflectionLauncherInstalled(); }

bool CMainWnd::IsAcceleratorInstalled(const AcceleratorInfo& item) const {
    return install::IsAcceleratorInstalled(item);
}
