/*
 * Decides whether a download may start and which folders it uses, and hands refusals back as
 * values for the caller to show. The offered folders come from the records or the first fixed
 * drive; once the user has chosen, the folder checks run in a fixed order and the first failure
 * ends them. Those checks also rewrite the caller's ItemFolders, so later steps should use the
 * adjusted paths. The occupied test only looks at the disk and the install record, and changes
 * nothing.
 */
#include "install/StartChecks.h"

#include <sys/stat.h>

#include <vector>

#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "install/FolderHelpers.h"
#include "install/InstallRecords.h"
#include "install/Launchers.h"
#include "install/PackageDownload.h"
#include "platform/Drives.h"
#include "platform/SafePaths.h"
#include "platform/Text.h"

namespace install {

namespace {

const wchar_t* const kCannotDownload = L"无法下载到此目录";
const wchar_t* const kCannotInstall = L"无法安装到此目录";
const wchar_t* const kCannotDownloadInstall = L"无法下载安装到此目录";
const wchar_t* const kEmptyPath = L"路径不能为空！";

std::wstring FirstFixedRoot() {
    std::vector<std::string> roots;
    return ListDrivesOfType(roots, kDriveFixed) ? platform::FromFileName(roots.front()) : std::wstring();
}

// Each folder falls back separately. With nothing recorded, a root of "/mnt/d/" and an install
// folder of "Games/X" give "/mnt/d/Games/X/" for both; a recorded install folder stays even when
// the download folder is made up here. Without a fixed drive the download folder stays empty, and
// CheckEmpty refuses it later.
ItemFolders Offered(std::wstring download, std::wstring install, const std::wstring& installFolder) {
    if (download.empty()) {
        const std::wstring root = FirstFixedRoot();
        if (!root.empty()) download = root + installFolder + L"/";
    }
    if (install.empty()) install = download;
    return {download, install};
}

std::optional<Refusal> CheckEmpty(const ItemFolders& folders) {
    if (folders.download.empty()) return Refusal{kCannotDownload, kEmptyPath};
    if (folders.install.empty()) return Refusal{kCannotInstall, kEmptyPath};
    return std::nullopt;
}

} // namespace

std::optional<Refusal> CheckLauncherPrerequisite(int gameId) {
    if (gameId == kNexonGame && !IsNexonLauncherInstalled())
        return Refusal{L"未检测到Nexon", L"请先安装Nexon台服！"};
    if (gameId == kReflectionGame && !IsReflectionLauncherInstalled())
        return Refusal{L"未检测到ReflectionNetworkLauncher", L"请先安装ReflectionNetworkLauncher！"};
    return std::nullopt;
}

ItemFolders OfferedGameFolders(const GameInfo& game) {
    const int id = jsonread::AtoiText(game.game_id);
    return Offered(GetGameDownloadPath(id), GetGameInstallPath(id), game.install_folder);
}

ItemFolders OfferedAcceleratorFolders(const AcceleratorInfo& item) {
    const int id = jsonread::AtoiText(item.software_id);
    return Offered(GetAcceleratorDownloadPath(id), GetAcceleratorInstallPath(id), item.install_folder);
}

// Both separators count: "/games/D4R_ENRU/" gives "D4R_ENRU", while "/" gives an empty name.
std::wstring LastFolderName(const std::wstring& folder) {
    std::wstring name = folder;
    while (!name.empty() && (name.back() == L'/' || name.back() == L'\\')) name.pop_back();
    const size_t slash = name.find_last_of(L"/\\");
    return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

std::optional<Refusal> CheckGameFolders(const GameInfo& game, ItemFolders& folders) {
    if (auto refusal = CheckEmpty(folders)) return refusal;
    // The comparison is exact, letter case included. LastFolderName drops trailing separators, so
    // the check works before the slashes are added below.
    if (jsonread::AtoiText(game.game_id) == kReflectionGame && LastFolderName(folders.install) != L"D4R_ENRU")
        return Refusal{kCannotInstall, L"本体安装的目录名必须为D4R_ENRU"};
    folders.download = WithTrailingSlash(folders.download);
    folders.install = WithTrailingSlash(folders.install);
    // Only the download folder is measured; the space of an install folder on another drive is not
    // looked at.
    if (!HasFreeSpace(folders.download, CPackageDownload::SizeFromText(game.size)))
        return Refusal{kCannotDownload, L"磁盘可用空间不足"};
    // FAT file systems limit the size of a single file, so a large package can fail there even
    // with enough free space.
    if (platform::Drives::IsFat(platform::FileName(folders.download)))
        return Refusal{L"初始化失败",
                       L"当前磁盘分区文件系统格式不支持大文件下载，请将分区格式化为NTFS或者使用网盘下载。",
                       L"我知道了"};
    return std::nullopt;
}

std::optional<Refusal> CheckAcceleratorFolders(const AcceleratorInfo& item, ItemFolders& folders) {
    if (auto refusal = CheckEmpty(folders)) return refusal;
    folders.download = WithTrailingSlash(folders.download);
    folders.install = WithTrailingSlash(folders.install);
    if (!HasFreeSpace(folders.download, CPackageDownload::SizeFromText(item.size)))
        return Refusal{kCannotDownloadInstall, L"当前磁盘可用空间不足"};
    return std::nullopt;
}

std::optional<Refusal> CheckAcceleratorCacheSpace(const AcceleratorInfo& item) {
    // The installer is downloaded to the cache folder, so the space there counts and not that of a
    // chosen folder.
    if (!HasFreeSpace(g_AppPath + L"cache/", CPackageDownload::SizeFromText(item.size)))
        return Refusal{kCannotDownloadInstall, L"当前磁盘可用空间不足"};
    return std::nullopt;
}

bool IsDownloadFolderOccupied(RecordKind kind, const std::wstring& id, const std::wstring& name,
                              const ItemFolders& folders) {
    const auto holds = [](const std::wstring& folder, const std::wstring& entry) {
        struct stat st;
        // An empty entry would name the folder itself and make every existing folder look
        // occupied. lstat does not follow links, so a link whose target is gone still counts as
        // something in the way.
        return !entry.empty() && lstat(platform::FileName(folder + L"/" + SpelledOnDisk(folder, entry)).c_str(), &st) == 0;
    };
    const InstalledEntries recorded = ReadInstalledEntries(ReadInstalledMarks(), kind, id);
    for (const std::wstring& folder : {folders.download, folders.install}) {
        if (folder.empty()) continue;
        // The name is tested before it is joined to the folder, so that a name leading out of the
        // folder is never looked up.
        if (kind == RecordKind::Plugin && platform::IsSafeRelativeName(platform::ToUtf8(name)) && holds(folder, name))
            return true;
        // Recorded names mean something only in the folder they were installed into. Trailing
        // slashes and letter case are evened out, so "/Games/X" matches "/games/x/".
        if (!platform::EqualsNoCase(WithTrailingSlash(folder), WithTrailingSlash(recorded.folder))) continue;
        for (const std::wstring& entry : recorded.names)
            if (holds(folder, entry)) return true;
    }
    return false;
}

} // namespace install
