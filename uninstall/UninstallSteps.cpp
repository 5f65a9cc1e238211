#include "uninstall/UninstallSteps.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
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

// Deletes the desktop entry at path when it starts a program inside
// installFolder. Only a regular file is read: a FIFO there would hold the
// uninstall forever.
void DeleteEntryOf(const std::string& path, const std::string& installFolder) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (LiesInside(DesktopEntryProgram(path), installFolder)) ::unlink(path.c_str());
}

// A hive that the uninstall left without keys goes, with the lock file its
// writers share, and then the hives' folder when nothing else is in it.
void RemoveEmptyHives(platform::Registry& registry) {
    std::string folder;
    for (auto root : {platform::RegistryRoot::CurrentUser, platform::RegistryRoot::LocalMachine}) {
        const std::string file = registry.OwnHivePath(root);
        folder = fs::path(file).parent_path();
        platform::FileLock lock(file);
        if (!lock.Held()) continue;
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!platform::RegHive::Parse(ReadFileToString(platform::FromUtf8(file))).SubkeyNames(L"").empty()) continue;
        ::unlink(file.c_str());
        ::unlink((file + ".lock").c_str());
    }
    if (!folder.empty()) ::rmdir(folder.c_str());
}

// The names right inside folder that the path folder/name leads through:
// its first part, and where that is a link into folder, the names its
// target leads through in turn.
std::vector<std::string> TopNamesOnTheWay(const std::string& folder, std::string name) {
    std::vector<std::string> tops;
    for (int hop = 0; hop < 40 && !name.empty(); ++hop) {
        const size_t slash = name.find('/');
        const std::string top = name.substr(0, slash), rest = slash == std::string::npos ? "" : name.substr(slash);
        tops.push_back(top);
        std::error_code ec;
        const fs::path target = fs::read_symlink(fs::path(folder) / top, ec);
        if (ec) break;  // no link: a file, or a folder whose insides go with it
        const std::string joined = target.is_absolute() ? target.string() : folder + "/" + target.string();
        name = platform::RelativeBelow(folder, joined + rest);
    }
    return tops;
}

} // namespace

pid_t FindProcessIdByName(const std::string& program) {
    std::vector<pid_t> pids = platform::Process::FindByExecutable(program);
    return pids.empty() ? -1 : pids.front();
}

bool KillProcessesByName(const std::string& program) { return platform::Process::EndByExecutable(program); }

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

std::pair<std::vector<std::string>, std::vector<std::string>> SplitLast(const std::string& installFolder,
                                                                        const std::vector<std::string>& names) {
    std::set<std::string> last = {kManifestName};
    for (const char* program : {kClientProgram, kUninstallProgram})
        for (std::string& name : TopNamesOnTheWay(installFolder, program)) last.insert(std::move(name));
    std::pair<std::vector<std::string>, std::vector<std::string>> split;
    for (const std::string& name : names)
        (last.count(platform::LexicalPath(name)) ? split.second : split.first).push_back(name);
    return split;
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
    if (!UninstallEntryNames(installFolder)) return false;
    // The client's key first: a run cut short between the two finds the
    // entry still there and deletes again.
    DeleteRegistryTree(platform::RegistryRoot::CurrentUser, kClientKey);
    const bool entryGone = DeleteRegistryTree(platform::RegistryRoot::LocalMachine, kUninstallKey);
    platform::Registry registry = ProductRegistry();
    RemoveEmptyHives(registry);
    return entryGone;
}

void RemoveCreatedFolders(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders)
        if (!platform::HasControlCharacter(folder) && !platform::IsProtectedFolder(folder)) ::rmdir(folder.c_str());
}

void DeleteStartMenuShortcuts(const std::string& installFolder) {
    DeleteEntryOf(StartMenuLaunchEntry(), installFolder);
    DeleteEntryOf(StartMenuUninstallEntry(), installFolder);
    ::rmdir(StartMenuFolder().c_str());
}

} // namespace uninstaller
