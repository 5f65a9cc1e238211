/*
 * Gathers the folders that recorded paths in the config file point to, with their parents, and has
 * CStagedUnpack mend them on a separate thread. The constructor builds the list, then holds back
 * unpackings, and only then starts the thread, so that no unpacking can begin before the recovery.
 * The hold ends through a RecoverFolders call, so both failure paths, an exception and a missing
 * thread, still lead to one.
 */
#include "install/StagedUnpackRecovery.h"

#include <set>
#include <system_error>

#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "install/FolderHelpers.h"
#include "install/StagedUnpack.h"
#include "platform/IniFile.h"
#include "platform/Text.h"

namespace install {

namespace {

// Staging folders lie beside the install folder the rules picked, which may
// be the game folder above "Interface/AddOns", or the launcher's folder
// above "game-client/_classic_era_/Interface/AddOns".
constexpr int kLevelsUp = 6;

std::wstring ParentOf(const std::wstring& path) {
    std::wstring p = path;
    while (p.size() > 1 && p.back() == L'/') p.pop_back();
    const size_t slash = p.rfind(L'/');
    // A name without a slash has no parent; the empty result ends the walk in AddWithParents.
    if (slash == std::wstring::npos) return {};
    return slash == 0 ? L"/" : p.substr(0, slash);
}

// Adds at most seven folders, the given one and six above it: "/a/b/" gives "/a/b", "/a" and "/".
// The set drops parents that several records share.
void AddWithParents(std::set<std::string>& folders, std::wstring folder) {
    while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
    for (int level = 0; level <= kLevelsUp && !folder.empty(); ++level) {
        folders.insert(platform::FileName(folder));
        // ParentOf gives "/" for "/" again, so the walk has to stop here by itself.
        if (folder == L"/") break;
        folder = ParentOf(folder);
    }
}

} // namespace

std::vector<std::string> CStagedUnpackRecovery::FoldersToRecover(const std::string& configPath) {
    std::set<std::string> folders;
    const platform::IniSnapshot ini{platform::IniFile(configPath)};
    for (const std::wstring& section : ini.SectionNames()) {
        for (const std::wstring& key : ini.KeyNames(section)) {
            const std::wstring k = platform::FoldCase(key);
            const bool exe = k == L"exe_path" || k == L"gamepath";
            if (!exe && k != L"path" && k != L"install_path") continue;
            const std::wstring value = ini.GetString(section, key);
            if (value.empty() || value[0] != L'/') continue;
            if (!exe) {
                AddWithParents(folders, value);
                continue;
            }
            // An executable's record names a file, so the walk starts at the folder that holds it.
            AddWithParents(folders, ParentOf(value));
            const std::wstring addOns = GetAddOnsFolder(value);
            if (!addOns.empty()) AddWithParents(folders, addOns);
            // The account folders a pack's settings are unpacked into.
            const std::wstring game = ParentOf(value);
            const std::wstring wtf = game + L"/" + SpelledOnDisk(game, L"WTF");
            folders.insert(platform::FileName(wtf + L"/" + SpelledOnDisk(wtf, L"Account")));
        }
    }
    return {folders.begin(), folders.end()};
}

CStagedUnpackRecovery::CStagedUnpackRecovery() {
    std::vector<std::string> folders = FoldersToRecover(platform::FileName(g_Data.GetConfigIniPath()));
    // Comes after the config is read: an exception there leaves no hold behind.
    CStagedUnpack::HoldUntilRecovered();
    auto recover = [](const std::vector<std::string>& list) {
        try {
            CStagedUnpack::RecoverFolders(list);
        } catch (const std::exception& e) {
            QLOG(L"恢复解压目录失败：%s", e.what());
            // The empty list mends nothing but still lets the waiting unpackings go on.
            CStagedUnpack::RecoverFolders({});
        }
    };
    try {
        // The thread gets its own copy of the list, so the fallback below can still use this one.
        m_thread = std::thread(recover, folders);
    } catch (const std::system_error&) {
        // No thread to spare: the recovery runs here, so that unpackings
        // are not held back for ever.
        recover(folders);
    }
}

CStagedUnpackRecovery::~CStagedUnpackRecovery() {
    if (m_thread.joinable()) m_thread.join();
}

} // namespace install
