/*
 * Finishes a game's install in the records and on the desktop. ApplyGameFixupFiles sets the
 * installed mark first, then branches on the game id: two ids get their launcher's file, the
 * others a desktop entry of their own. An install_type of "1" means the package was a setup, which
 * gets no desktop entry from here and an empty balloon title.
 */
#include "install/GameFixups.h"

#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "install/DesktopEntry.h"
#include "install/InstallRecords.h"
#include "install/Launchers.h"
#include "install/StartChecks.h"
#include "platform/Text.h"

namespace install {

namespace {

std::wstring GameInstallFolder(const GameInfo& game) {
    return WithTrailingSlash(GetGameInstallPath(jsonread::AtoiText(game.game_id)));
}

std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

} // namespace

void ResetGameShortcut(const GameInfo& game) {
    DeleteDesktopEntry(game.name);
    std::wstring lnk = game.lnk_app;
    // FolderOf splits at "/", so backslashes are turned first: "bin\game.exe" under "/g/x/" gives
    // the target "/g/x/bin/game.exe" and the start folder "/g/x/bin".
    for (wchar_t& c : lnk)
        if (c == L'\\') c = L'/';
    const std::wstring target = GameInstallFolder(game) + lnk;
    WriteDesktopEntry({game.name, target, L"", FolderOf(target), L""});
}

std::wstring ApplyGameFixupFiles(const GameInfo& game) {
    const int id = jsonread::AtoiText(game.game_id);
    SetItemInstalled(RecordKind::Game, game.game_id, true);
    const bool unpacked = game.install_type != L"1";
    const std::wstring folder = GameInstallFolder(game);
    if (id == kNexonGame) {
        WriteNexonAppEntry(NexonAppsFile(), folder);
        if (!unpacked) return {};
        const std::wstring launcher = NexonLauncherFolder();
        // Without a launcher folder there is no program to point at, so no entry is written; the
        // title is returned all the same.
        if (!launcher.empty()) {
            const std::wstring target = launcher + L"/nexon_launcher.exe";
            WriteDesktopEntry({L"HIT2", target, L"nxl://launch/59767", launcher, folder + L"appdata/HIT2.exe"});
        }
        return L"安装成功！";
    }
    if (id == kReflectionGame) {
        WriteReflectionConfig(ReflectionConfigFile(), folder);
        return unpacked ? L"暗黑4俄服安装成功！" : L"";
    }
    if (!unpacked) return {};
    ResetGameShortcut(game);
    return L"安装成功！";
}

} // namespace install
