#include "uninstall/UninstallSteps.h"

#include <memory>
#include <unistd.h>
#include <sys/stat.h>

#include <json/reader.h>
#include <json/value.h>

#include "core/SystemHelpers.h"
#include "platform/SafePaths.h"
#include "platform/Text.h"
#include "uninstall/ProductEntries.h"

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

} // namespace

bool DeletePathSilently(const std::string& path) { return platform::RemoveTree(path); }

bool DeleteManifestFiles(const std::wstring& installFolder, const std::string& manifestPath) {
    const std::string folder = platform::ToUtf8(installFolder);
    if (!platform::IsUsableInstallFolder(folder)) return true;

    Json::Value root;
    if (!ParseManifest(ReadFileToString(platform::FromUtf8(manifestPath)), root) || !root.isArray()) return true;
    for (Json::ArrayIndex i = 0; i < root.size(); ++i) {
        const Json::Value& entry = root[i];
        if (!entry.isObject() || !entry["name"].isString()) break;
        const std::string name = entry["name"].asString();
        if (name.empty()) break;
        // Names that do not lie strictly below the folder name nothing.
        platform::RemoveBelow(folder, name);
    }
    // Only succeeds when nothing else is left in it.
    ::rmdir(folder.c_str());
    return true;
}

bool DeleteDisplayShortcut() {
    auto value = ReadUninstallValue(L"DisplayShortcut");
    if (!value) return true;
    const std::string path = platform::ToUtf8(*value);
    struct stat st {};
    if (path.empty() || path[0] != '/' || platform::HasControlCharacter(path) || ::lstat(path.c_str(), &st) != 0 ||
        S_ISDIR(st.st_mode))
        return true;
    DeletePathSilently(path);
    return true;
}

bool DeleteProductRegistryKeys() {
    platform::Registry registry = ProductRegistry();
    bool entryGone = registry.DeleteKeyTree(platform::RegistryRoot::LocalMachine, kUninstallKey);
    registry.DeleteKeyTree(platform::RegistryRoot::CurrentUser, kClientKey);
    return entryGone;
}

void DeleteStartMenuShortcuts() {
    ::unlink(StartMenuLaunchEntry().c_str());
    ::unlink(StartMenuUninstallEntry().c_str());
    ::rmdir(StartMenuFolder().c_str());
}

} // namespace uninstaller
