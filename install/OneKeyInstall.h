#pragma once
// The work of a one-click pack without its window: the pack manifest, and
// the install of the parts the user chose (add-ons, textures, fonts, and the
// settings of chosen accounts, with a backup) into the pack's game.
//
// The parts have no digest (the manifest names none), so every chosen part
// is first downloaded whole (its length as announced) and unpacked into a
// staging folder beside its unpack folder, which reads the whole archive
// and checks every entry; only then does any part clear old files or move
// its files into place. A part that fails there leaves every folder as it
// was, and a failed transfer never clears anything. What a part's "clear
// first" takes, and every file of the player's that a part's files take the
// place of (settings included), goes through the pack's one gate
// (install/FolderGate.h) to the Trash. The game is the
// executable recorded in "config.ini" for the pack; without one (or
// without its AddOns folder) nothing at all is written.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Records.h"
#include "install/FolderGate.h"

class CStagedUnpack;

namespace install {

inline constexpr const wchar_t* kManifestFailed = L"整合包插件下载地址读取失败。";

// GETs the pack's manifest (file_url as the catalogue gives it, with the
// request header block; one more try a second later when the first answer
// is an error or empty) and reads it. False when it cannot be read.
bool FetchPackManifest(const PluginInfo& pack, OneKeyPack& manifest);

// The game executable recorded for the pack; "" when none is, or when it is
// no World of Warcraft executable with an AddOns folder: a pack then has
// no place to go.
std::wstring PackGameExe(const PluginInfo& pack);

// The account folder names under the game's "WTF/Account", in the order the
// disk lists them (the unpacking's own staging folders left out).
std::vector<std::wstring> PackAccounts(const std::wstring& gameExe);

class COneKeyInstall {
public:
    enum class Part { Plugin, Material, Font, Wtf };
    enum class State { Downloaded, DownloadFailed, Installed, InstallFailed };
    using PartPost = std::function<void(Part part, State state)>;

    COneKeyInstall(OneKeyTask task, PartPost post);

    // Every chosen part in the order add-ons, textures, fonts, accounts,
    // first downloaded and checked, then installed; a part that fails does
    // not stop the next. When any part unpacked, the download report of the
    // pack goes out with the bytes of every part transferred, and the result
    // is true.
    bool Run();

    // What the parts' "clear first" and the files they brought in place of
    // others moved to the Trash (the one undo of the pack), and what stayed
    // in place because its mount has no usable Trash.
    const TrashOutcome& Outcome() const { return m_gate.Outcome(); }
    // Whether the accounts' settings are among what went to the Trash.
    bool SettingsReplaced() const;

    // The folder of the game's "Backup" copies of the accounts.
    static std::wstring BackupFolder(const std::wstring& game);

private:
    // A part that was downloaded and checked, ready to go into place.
    struct Fetched {
        Part part;
        const OneKeyItem* item;
        std::wstring folder;   // the unpack folder
        std::wstring package;  // the package file in it
        std::unique_ptr<CStagedUnpack> stage;  // the part unpacked (not for the accounts)
    };

    bool Fetch(Part part, const OneKeyItem& item, Fetched& out);
    void Install(Fetched& fetched);
    void ClearFirst(Part part, const std::wstring& folder, const std::wstring& package);
    bool Download(const std::wstring& url, const std::wstring& package, Part part, int64_t& size);
    bool InstallAccounts(const std::wstring& package);

    OneKeyTask m_task;
    PartPost m_post;
    std::wstring m_exe;
    std::wstring m_game;
    bool m_unpacked = false;
    int64_t m_bytes = 0;
    CFolderGate m_gate;
};

} // namespace install
