#pragma once
// What the download starts of games and accelerators decide without a
// window: the launcher a game needs, the folders offered first, the checks of
// the chosen folders, the question about an occupied download folder, and
// the record of the folders. The row handlers show the refusals as message
// boxes over the main window, with the title, text and button given here.
#include <optional>
#include <string>

#include "core/Records.h"
#include "install/InstallRecords.h"

namespace install {

// Built-in game ids.
inline constexpr int kNexonGame = 12;              // played through the Nexon Launcher
inline constexpr int kNexonLauncherGame = 13;      // the Nexon Launcher's setup
inline constexpr int kReflectionGame = 15;         // played through ReflectionNetworkLauncher
inline constexpr int kReflectionLauncherGame = 16; // ReflectionNetworkLauncher's setup

// A start that stops with a one-button message box.
struct Refusal {
    std::wstring title;
    std::wstring text;
    std::wstring button = L"确定";
};

// Games 12 and 15 need their launcher installed first.
std::optional<Refusal> CheckLauncherPrerequisite(int gameId);

struct ItemFolders {
    std::wstring download;
    std::wstring install;
};

// The folders the folder window offers: those recorded for the item, else
// the first fixed drive followed by the item's install_folder; the install
// folder falls back to the download folder.
ItemFolders OfferedGameFolders(const GameInfo& game);
ItemFolders OfferedAcceleratorFolders(const AcceleratorInfo& item);

// The checks of the chosen folders, in order: neither may be empty, game 15
// installs into a folder named "D4R_ENRU", the download folder's file system
// must have room for the package and (for a game) must not be FAT. Both
// folders get a trailing "/" on the way.
std::optional<Refusal> CheckGameFolders(const GameInfo& game, ItemFolders& folders);
std::optional<Refusal> CheckAcceleratorFolders(const AcceleratorInfo& item, ItemFolders& folders);
// Types 1 to 3: the installer goes to the program's "cache/" folder.
std::optional<Refusal> CheckAcceleratorCacheSpace(const AcceleratorInfo& item);

// Whether an install would replace something in its folders: the user is
// then asked whether to go on ("提示", kOccupiedQuestion, "继续"/"取消").
// Only what the item itself would put there counts: the entries of its
// install record in the folder the record names, and (for a plugin, whose
// add-on folder is named like it) an entry named like the item. The item's
// own package and partial download never do; neither do other add-ons.
inline constexpr const wchar_t* kOccupiedQuestion = L"所选的下载目录不为空，可能会覆盖同名文件，是否继续？";
bool IsDownloadFolderOccupied(RecordKind kind, const std::wstring& id, const std::wstring& name,
                              const ItemFolders& folders);

// The last name of a folder, trailing separators dropped.
std::wstring LastFolderName(const std::wstring& folder);

} // namespace install
