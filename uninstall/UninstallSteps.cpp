#include "uninstall/UninstallSteps.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <sys/stat.h>

#include <json/reader.h>
#include <json/value.h>

#include "core/SystemHelpers.h"
#include "platform/FileLock.h"
#include "platform/Process.h"
#include "platform/RegHive.h"
#include "platform/SafePaths.h"
#include "platform/Text.h"
#include "uninstall/ProductEntries.h"

namespace fs = std::filesystem;

namespace uninstaller {

namespace {

bool ParseManifest(const std::string& text, Json::Value& root) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        return reader->parse(text.data(), text.data() + text.size(), &root, nullptr);
    } catch (const std::exception&) {
        return false;  // nested too deep
    }
}

// The desktop entry at path, when it starts a program inside installFolder
// or when menus hide it because its program is gone (what an uninstall cut
// in its last step leaves): written anew for the install that remains, so
// that the player still finds it, else deleted. Only a regular file is
// read: a FIFO there would hold the uninstall forever.
void DeleteEntryOf(const std::string& path, const std::string& installFolder) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (!LiesInside(DesktopEntryProgram(path), installFolder) && !EntryHiddenByTryExec(path)) return;
    const std::string remaining = AnotherInstall(installFolder);
    if (remaining.empty() || !WriteInstallEntry(path, remaining)) ::unlink(path.c_str());
}

// A hive that the uninstall left without keys goes, with the lock file its
// writers share (also the lock file of a hive that is not there), and then
// the hives' folder when nothing else is in it.
void RemoveEmptyHives(platform::Registry& registry) {
    std::string folder;
    for (auto root : {platform::RegistryRoot::CurrentUser, platform::RegistryRoot::LocalMachine}) {
        const std::string file = registry.OwnHivePath(root);
        folder = fs::path(file).parent_path();
        platform::FileLock lock(file);
        if (!lock.Held()) continue;
        struct stat st {};
        if (::lstat(file.c_str(), &st) == 0 &&
            (!S_ISREG(st.st_mode) ||
             !platform::RegHive::Parse(ReadFileToString(platform::FromUtf8(file))).SubkeyNames(L"").empty()))
            continue;
        ::unlink(file.c_str());
        ::unlink((file + ".lock").c_str());
    }
    if (!folder.empty()) ::rmdir(folder.c_str());
}

// The paths below folder that folder/name leads through, relative to it:
// each part of the name, and where a part is a link into folder, the paths
// its target leads through in turn.
std::vector<std::string> PathsOnTheWay(const std::string& folder, std::string name) {
    std::vector<std::string> paths;
    std::string done;  // the part of the way already taken, a real folder
    for (int hop = 0; hop < 40 && !name.empty(); ++hop) {
        const size_t slash = name.find('/');
        const std::string part = name.substr(0, slash), rest = slash == std::string::npos ? "" : name.substr(slash + 1);
        const std::string path = done.empty() ? part : done + "/" + part;
        paths.push_back(path);
        std::error_code ec;
        const fs::path target = fs::read_symlink(fs::path(folder) / path, ec);
        if (ec) {
            done = path;
            name = rest;
            continue;
        }
        const std::string base = done.empty() ? folder : folder + "/" + done;
        name = platform::RelativeBelow(folder, (target.is_absolute() ? target.string() : base + "/" + target.string()) +
                                                   "/" + rest);
        done.clear();
    }
    return paths;
}

bool Contains(const std::vector<std::string>& paths, const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}
// A folder on the way: some path of the way lies inside it.
bool LeadsInto(const std::vector<std::string>& paths, const std::string& path) {
    return std::any_of(paths.begin(), paths.end(), [&](const std::string& p) { return p.starts_with(path + "/"); });
}

// Puts path into its group. A folder on a way goes with that way, and what
// else it holds is sorted on its own.
void Sort(const std::string& folder, const std::string& path, const std::vector<std::string>& uninstallerWay,
          const std::vector<std::string>& clientWay, DeletionOrder& order) {
    const bool uninstaller = Contains(uninstallerWay, path), client = Contains(clientWay, path);
    (uninstaller ? order.last : client ? order.client : order.first).push_back(path);
    if (!LeadsInto(uninstallerWay, path) && !LeadsInto(clientWay, path)) return;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(folder) / path, ec)) {
        const std::string inside = path + "/" + entry.path().filename().string();
        if (uninstaller ? !Contains(uninstallerWay, inside) : !Contains(clientWay, inside))
            Sort(folder, inside, uninstallerWay, clientWay, order);
    }
}

} // namespace

pid_t FindProcessIdByName(const std::string& program) {
    std::vector<pid_t> pids = platform::Process::FindByExecutable(program, /*everyVersion=*/true);
    return pids.empty() ? -1 : pids.front();
}

bool KillProcessesByName(const std::string& program) {
    return platform::Process::EndByExecutable(program, /*everyVersion=*/true);
}

Manifest ReadManifest(const std::string& manifestPath) {
    Manifest manifest;
    Json::Value root;
    if (!ParseManifest(ReadFileToString(platform::FromUtf8(manifestPath)), root) || !root.isArray()) return manifest;
    manifest.readable = true;
    bool named = true;
    for (const Json::Value& entry : root) {
        const bool isObject = entry.isObject();
        if (named) {
            const std::string name = isObject && entry["name"].isString() ? entry["name"].asString() : std::string();
            if (name.empty()) named = false;
            else manifest.names.push_back(name);
        }
        if (isObject && entry["created_folder"].isString())
            manifest.createdFolders.push_back(entry["created_folder"].asString());
    }
    return manifest;
}

DeletionOrder OrderOfDeletion(const std::string& installFolder, const std::vector<std::string>& names) {
    std::vector<std::string> uninstallerWay = PathsOnTheWay(installFolder, kUninstallProgram);
    uninstallerWay.push_back(kManifestName);
    const std::vector<std::string> clientWay = PathsOnTheWay(installFolder, kClientProgram);
    DeletionOrder order;
    for (const std::string& name : names) {
        const std::string path = platform::LexicalPath(name);
        if (Contains(uninstallerWay, path) || Contains(clientWay, path))
            Sort(installFolder, path, uninstallerWay, clientWay, order);
        else
            order.first.push_back(name);
    }
    // The manifest after the uninstaller, wherever the manifest lists it: a
    // menu entry that still shows has both.
    std::stable_partition(order.last.begin(), order.last.end(),
                          [](const std::string& name) { return platform::LexicalPath(name) != kManifestName; });
    return order;
}

std::vector<std::string> DeleteManifestFiles(const std::string& installFolder, const std::vector<std::string>& names) {
    std::vector<std::string> left;
    if (!platform::IsUsableInstallFolder(installFolder)) return names;
    for (const std::string& name : names) {
        // Names that do not lie strictly below the folder name nothing.
        if (platform::RemoveBelow(installFolder, name).failed) left.push_back(name);
    }
    return left;
}

bool DeleteDisplayShortcut(const std::string& installFolder) {
    DeleteEntryOf(DesktopEntry(), installFolder);
    return true;
}

bool DeleteRegistryTree(platform::RegistryRoot root, const std::wstring& key) {
    return ProductRegistry().DeleteKeyTree(root, key);
}

bool DeleteProductRegistryKeys(const std::string& installFolder) {
    // Each step is decided anew by a run that follows a cut one: the record
    // of this install goes last.
    const std::string remaining = AnotherInstall(installFolder);
    if (remaining.empty()) DeleteRegistryTree(platform::RegistryRoot::CurrentUser, kClientKey);
    // The uninstall entry names the install that remains from now on.
    const bool entryGone =
        UninstallEntryNames(installFolder) &&
        (remaining.empty() ? DeleteRegistryTree(platform::RegistryRoot::LocalMachine, kUninstallKey)
                           : WriteUninstallEntry(remaining));
    ForgetInstall(installFolder);
    platform::Registry registry = ProductRegistry();
    RemoveEmptyHives(registry);
    return entryGone;
}

std::optional<std::string> RemoveProgramFolder(const std::string& installFolder) {
    if (::rmdir(installFolder.c_str()) == 0 || errno == ENOENT) return std::nullopt;
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(installFolder, ec)) names.push_back(entry.path().filename());
    return names.empty() ? std::string() : *std::min_element(names.begin(), names.end());
}

void RemoveCreatedFolders(std::vector<std::string> folders) {
    // A folder is longer than any folder above it: the longest go first, so
    // that each is empty by its turn whatever order the manifest lists them in.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& folder : folders)
        if (!platform::HasControlCharacter(folder) && !platform::IsProtectedFolder(folder)) ::rmdir(folder.c_str());
}

void DeleteStartMenuLaunchEntry(const std::string& installFolder) {
    DeleteEntryOf(StartMenuLaunchEntry(), installFolder);
}

void DeleteStartMenuShortcuts(const std::string& installFolder) {
    DeleteStartMenuLaunchEntry(installFolder);
    DeleteEntryOf(StartMenuUninstallEntry(), installFolder);
    ::rmdir(StartMenuFolder().c_str());
}

} // namespace uninstaller
