/*
 * Brings the chosen parts of a pack into the recorded game in two passes. Run first calls Fetch
 * for each part, which derives the target folder, has Download place the package there and
 * extracts it as a check; Install then clears old entries if the part asks for it, moves the
 * staged files and records them, or unpacks the settings account by account. The passes share the
 * game folder, which Run must set first, the byte total, the success flag and the gate that
 * collects replaced files. A stop request is looked at between the steps.
 */
#include "install/OneKeyInstall.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "api/ThreadFuncReport.h"
#include "core/Globals.h"
#include "core/HttpClient.h"
#include "core/SystemHelpers.h"
#include "install/FolderHelpers.h"
#include "install/InstallRecords.h"
#include "install/PackManifest.h"
#include "install/PackageDownload.h"
#include "install/StagedUnpack.h"
#include "install/FolderGate.h"
#include "platform/SafePaths.h"
#include "platform/StopToken.h"
#include "platform/Text.h"

namespace install {

namespace {

const wchar_t* const kLogSource = L".\\ThreadFunc";

std::wstring Below(const std::wstring& folder, const wchar_t* name) {
    return folder + L"/" + SpelledOnDisk(folder, name);
}

void RemoveFile(const std::wstring& path) { CPackageDownload::RemoveFile(path); }

// A name of the manifest or of the account list that stands for one entry
// directly inside its folder.
bool IsPlainName(const std::wstring& name) {
    // Both tests are needed: a relative name such as "Name/Sub" is refused because it would reach
    // below the folder's own entries, and a backslash counts as a separator too.
    const std::string n = platform::ToUtf8(name);
    return platform::IsSafeRelativeName(n) && n.find_first_of("/\\") == std::string::npos;
}

bool IsRealFolder(const std::wstring& path) {
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link to a folder gives false, as does a path
    // that is missing or cannot be read.
    return lstat(platform::FileName(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names of every entry in folder, but the client's own staging folders.
std::vector<std::wstring> Entries(const std::wstring& folder) {
    std::vector<std::wstring> names;
    // The names are gathered first and used later, so that ClearFirst does not change a folder
    // while it is being walked. The vector travels through the context pointer.
    WalkFolder(folder, [](const std::wstring& path, bool, void* context) {
        static_cast<std::vector<std::wstring>*>(context)->push_back(GetFileNamePart(path));
        return true;
    }, false, &names, L"*");
    // Parts are already staged when ClearFirst asks for the names; without this filter a staging
    // folder found here would be cleared along with the old files.
    std::erase_if(names, [](const std::wstring& name) { return name.rfind(L".quelora-", 0) == 0; });
    return names;
}

} // namespace

bool FetchPackManifest(const PluginInfo& pack, OneKeyPack& manifest) {
    CHttpClient http;
    http.Init(nullptr);
    std::string body;
    long status = http.Request(pack.file_url, CHttpClient::kMethodGet, body, g_Data.BuildRequestHeaders().c_str());
    if (status < 200 || status > 300 || body.empty()) {
        if (!platform::SleepOnThisThread(std::chrono::milliseconds(1000))) return false;
        g_Log.WriteLog(kLogSource, __LINE__, Utf8ToWide(body));
        // Leaves no text of the first answer for the manifest reader in case the second request
        // brings none.
        body.clear();
        http.Request(pack.file_url, CHttpClient::kMethodGet, body, g_Data.BuildRequestHeaders().c_str());
    }
    http.Cleanup();
    return ReadPackManifest(body, manifest);
}

std::wstring PackGameExe(const PluginInfo& pack) {
    const std::wstring exe = GetPluginExePath(jsonread::AtoiText(pack.plugins_id));
    if (exe.empty() || exe[0] != L'/' || GetAddOnsFolder(exe).empty()) return {};
    // The folders the pack writes to are derived from the executable's folder, so a game lying
    // directly in a protected folder counts as no game.
    if (platform::IsProtectedFolder(platform::FileName(GetFolderPart(exe)))) return {};
    return exe;
}

std::vector<std::wstring> PackAccounts(const std::wstring& gameExe) {
    std::vector<std::wstring> accounts;
    if (gameExe.empty()) return accounts;
    const std::wstring wtf = Below(GetFolderPart(gameExe), L"WTF");
    WalkFolder(Below(wtf, L"Account"), CollectFolders, false, &accounts, L"*.*");
    std::erase_if(accounts, [](const std::wstring& name) { return name.rfind(L".quelora-", 0) == 0; });
    return accounts;
}

COneKeyInstall::COneKeyInstall(OneKeyTask task, PartPost post) : m_task(std::move(task)), m_post(std::move(post)) {}

std::wstring COneKeyInstall::BackupFolder(const std::wstring& game) { return game + L"/BoxBackup"; }

bool COneKeyInstall::Run() {
    m_exe = PackGameExe(m_task.plugin);
    m_game = m_exe.empty() ? std::wstring() : GetFolderPart(m_exe);
    // The rows must stay in the order of Part, because the loop turns the index into the enum
    // value: index 2 becomes Part::Font and has to meet pack.font.
    const std::pair<bool, const OneKeyItem*> parts[] = {{m_task.install_plugin, &m_task.pack.plugin},
                                                         {m_task.install_material, &m_task.pack.mpq},
                                                         {m_task.install_font, &m_task.pack.font},
                                                         {m_task.install_wtf, &m_task.pack.wtf}};
    // Every part is in hand before any of them touches the game.
    std::vector<Fetched> fetched;
    for (int i = 0; i < 4; ++i) {
        const auto& [chosen, item] = parts[i];
        if (!chosen || item->download_url.empty() || platform::StopRequestedOnThisThread()) continue;
        Fetched part{static_cast<Part>(i), item, {}, {}, nullptr};
        if (Fetch(part.part, *item, part)) fetched.push_back(std::move(part));
    }
    for (Fetched& part : fetched) {
        if (platform::StopRequestedOnThisThread()) break;
        Install(part);
    }
    if (!m_unpacked || platform::StopRequestedOnThisThread()) return false;
    // The byte total also holds parts whose archive failed its check, since Fetch adds the size as
    // soon as the transfer is complete.
    ReportDownload(m_task.plugin.plugins_id, L"2", L"1", L"1", L"0", std::to_wstring(m_bytes));
    return true;
}

bool COneKeyInstall::Fetch(Part part, const OneKeyItem& item, Fetched& out) {
    switch (part) {
    case Part::Plugin: out.folder = m_exe.empty() ? std::wstring() : GetAddOnsFolder(m_exe); break;
    // With m_game empty this would be a folder at the root, such as "/Data", which is why the
    // package name below depends on m_game and not only on out.folder.
    case Part::Material: out.folder = Below(m_game, L"Data"); break;
    case Part::Font: out.folder = Below(m_game, L"Fonts"); break;
    case Part::Wtf: out.folder = Below(Below(m_game, L"WTF"), L"Account"); break;
    }
    // Without a game nothing is written anywhere (no root stands in for it).
    out.package = m_game.empty() || out.folder.empty() ? std::wstring() : PackPartFile(out.folder, item.download_url);
    if (out.package.empty()) {
        m_post(part, State::DownloadFailed);
        return false;
    }
    CreateDirectories(out.folder);

    int64_t size = 0;
    if (!Download(item.download_url, out.package, part, size)) return false;
    m_post(part, State::Downloaded);
    m_bytes += size;

    // The check: the whole archive unpacked into a staging folder. The
    // accounts' settings are unpacked into each account later; their check
    // is thrown away.
    static const wchar_t* const kStage[] = {L"onekey-plugin", L"onekey-material", L"onekey-font",
                                            L"onekey-wtf-check"};
    out.stage = std::make_unique<CStagedUnpack>(out.folder, kStage[static_cast<int>(part)]);
    // A stop during the extraction counts as not readable, so the stage is dropped and the part is
    // not installed, but no failure is posted for it.
    const bool readable = out.stage->Extract(out.package, nullptr, nullptr, nullptr) == CUnzipHelper::kOk &&
                          !platform::StopRequestedOnThisThread();
    if (part == Part::Wtf || !readable) out.stage.reset();
    if (readable) return true;
    if (part == Part::Wtf) RemoveFile(out.package);
    if (!platform::StopRequestedOnThisThread()) m_post(part, State::InstallFailed);
    return false;
}

void COneKeyInstall::Install(Fetched& fetched) {
    const Part part = fetched.part;
    if (part == Part::Wtf) {
        // The package is extracted anew for each account, so it can be removed only after the last
        // one.
        const bool ok = InstallAccounts(fetched.package);
        RemoveFile(fetched.package);
        m_post(part, ok ? State::Installed : State::InstallFailed);
        m_unpacked = m_unpacked || ok;
        return;
    }
    // Clearing has to come before the move, or it would take the new files as well.
    if (fetched.item->clear_local) ClearFirst(part, fetched.folder, fetched.package);
    CreateDirectories(fetched.folder);
    const bool moved = fetched.stage->MoveIntoPlace(m_gate);
    static const wchar_t* const kRecordPart[] = {L"", L"_material", L"_font", L""};
    // Recorded before the result is tested: a move that failed partway may have placed some
    // entries already, and those need their record too.
    if (!fetched.stage->MovedEntries().empty())
        RecordInstalledEntries(RecordKind::Plugin, m_task.plugin.plugins_id, fetched.folder,
                               fetched.stage->MovedEntries(), kRecordPart[static_cast<int>(part)]);
    if (!moved) {
        m_post(part, State::InstallFailed);
        return;
    }
    fetched.stage.reset();
    RemoveFile(fetched.package);
    m_unpacked = true;
    m_post(part, State::Installed);
}

void COneKeyInstall::ClearFirst(Part part, const std::wstring& folder, const std::wstring& package) {
    // What is cleared is the player's: it goes to the Trash, and the window
    // offers to bring it back.
    const std::string keep = platform::FileName(package);
    switch (part) {
    case Part::Plugin: {
        // The plugin's own install folder, which its download start recorded
        // (the AddOns folder); never a folder that holds the system or home.
        const std::wstring installed = GetPluginInstallPath(jsonread::AtoiText(m_task.plugin.plugins_id));
        // Trailing slashes are cut before the checks: "/games/AddOns//" becomes "/games/AddOns",
        // while a lone "/" stays and goes to the protected-folder test.
        std::wstring target = installed;
        while (target.size() > 1 && target.back() == L'/') target.pop_back();
        if (target.empty() || target[0] != L'/' || platform::IsProtectedFolder(platform::FileName(target))) break;
        if (IsRealFolder(target)) {
            for (const std::wstring& name : Entries(target)) m_gate.RemoveBelow(platform::FileName(target), platform::ToUtf8(name), keep);
        }
        break;
    }
    case Part::Material:
        // Only direct entries with the extension "mpq" go; other entries of the data folder stay,
        // unlike the fonts folder, which is emptied.
        for (const std::wstring& name : Entries(folder))
            if (GetFileExtension(name) == L"mpq") m_gate.RemoveBelow(platform::FileName(folder), platform::ToUtf8(name), keep);
        break;
    case Part::Font:
        if (IsRealFolder(folder))
            for (const std::wstring& name : Entries(folder)) m_gate.RemoveBelow(platform::FileName(folder), platform::ToUtf8(name), keep);
        break;
    case Part::Wtf: break;  // the settings replace those of the same names (through the gate)
    }
}

bool COneKeyInstall::Download(const std::wstring& url, const std::wstring& package, Part part, int64_t& size) {
    int code = 0;
    const std::string link = g_Data.GetEncryLinkForReport(WideToUtf8(url), &code, L"1", "0");
    // A missing link counts as size 0, so it fails in the same way as an unknown size. The size
    // must be known here because the finished file is measured against it.
    size = link.empty() ? 0 : CHttpClient::GetRemoteFileSize(link, code);
    if (size <= 0) {
        m_post(part, State::DownloadFailed);
        return false;
    }
    // No resume: the part is fetched whole every time.
    const std::wstring partial = CHttpClient::PartialFileName(package);
    RemoveFile(package);
    RemoveFile(partial);
    // Settings without a chosen account have nowhere to go, so the part fails before anything is
    // transferred.
    if (part == Part::Wtf && m_task.accounts.empty()) {
        m_post(part, State::DownloadFailed);
        return false;
    }
    // Only the whole part counts: its transfer must have ended as the answer
    // said it would, with as many bytes as the size query announced.
    CHttpClient http;
    struct stat st;
    // The order of the tests matters: the file is measured only after a transfer that succeeded,
    // and takes the package name only if its length fits. With 5000 bytes announced and 4096 on
    // disk, TakeName is not reached and the partial file is removed.
    if (!http.DownloadToFile(nullptr, link, partial, code, nullptr) ||
        stat(platform::FileName(partial).c_str(), &st) != 0 || st.st_size != size ||
        !CPackageDownload::TakeName(partial, package)) {
        RemoveFile(partial);
        if (!platform::StopRequestedOnThisThread()) m_post(part, State::DownloadFailed);
        return false;
    }
    return true;
}

bool COneKeyInstall::SettingsReplaced() const {
    if (m_game.empty()) return false;
    const std::string accounts = platform::FileName(Below(Below(m_game, L"WTF"), L"Account"));
    // The place an entry had before it was moved decides: one from below the account folder
    // counts, an add-on from the AddOns folder does not.
    for (const platform::TrashedEntry& entry : m_gate.Outcome().moved)
        if (platform::IsStrictlyInside(accounts, entry.original)) return true;
    return false;
}

bool COneKeyInstall::InstallAccounts(const std::wstring& package) {
    const std::wstring accounts = GetFolderPart(package);
    const std::wstring backup = BackupFolder(m_game);
    // The first account that fails ends the loop: those before it have their new settings, those
    // after it are not touched.
    for (const std::wstring& name : m_task.accounts) {
        if (!IsPlainName(name)) return false;
        const std::wstring account = accounts + L"/" + name;
        // A backup that was asked for and could not be made would let the
        // account's settings be lost: the account is left as it is.
        if (m_task.backup && IsRealFolder(account) &&
            (!CreateDirectories(backup) || CopyPathSilently(account, backup) != 0))
            return false;
        CStagedUnpack stage(account, L"onekey-wtf");
        // The stop is tested between extraction and move, so that a stop up to then leaves this
        // account's settings in place.
        if (stage.Extract(package, nullptr, nullptr, nullptr) != CUnzipHelper::kOk ||
            platform::StopRequestedOnThisThread() || !stage.MoveIntoPlace(m_gate))
            return false;
    }
    return true;
}

} // namespace install
