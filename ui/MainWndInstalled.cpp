// Whether a catalogue item is on this machine, as the list rows show it: games
// and add-ons by the client's own records in "config.ini", accelerators and
// the two game launchers by what their installers left in the Wine prefix's
// registry.
#include "install/AcceleratorDetection.h"
#include "install/FolderHelpers.h"
#include "install/InstallRecords.h"
#include "install/Launchers.h"
#include "ui/MainWnd.h"

bool CMainWnd::IsFolderEmpty(const std::wstring& folder) { return install::IsFolderEmpty(folder); }

install::InstalledMarks CMainWnd::InstalledSections() const { return install::ReadInstalledMarks(); }

bool CMainWnd::IsGameInstalled(const GameInfo& game, const install::InstalledMarks& marked) const {
    return install::IsItemInstalled(install::RecordKind::Game, game.game_id, marked);
}

bool CMainWnd::IsPluginInstalled(const PluginInfo& plugin, const install::InstalledMarks& marked) const {
    return install::IsItemInstalled(install::RecordKind::Plugin, plugin.plugins_id, marked);
}

bool CMainWnd::IsNexonLauncherInstalled() const { return install::IsNexonLauncherInstalled(); }

bool CMainWnd::IsReflectionLauncherInstalled() const { return install::IsReflectionLauncherInstalled(); }

bool CMainWnd::IsAcceleratorInstalled(const AcceleratorInfo& item) const {
    return install::IsAcceleratorInstalled(item);
}
