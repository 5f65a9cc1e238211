/*
 * Edits the JSON files of two launchers so that they list a game as installed. Both writers first
 * turn the install folder into a Windows path of the launcher's prefix, then hand EditJsonFile a
 * function that sets their own members; EditJsonFile does the reading, checking and writing.
 * Members the writers do not name survive the rewrite.
 */
#include "install/LauncherFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <memory>

#include <json/reader.h>
#include <json/writer.h>

#include "core/Globals.h"
#include "install/ToolRecords.h"
#include "platform/AtomicFile.h"
#include "platform/Text.h"
#include "platform/WinePaths.h"

namespace install {

namespace {

const char* const kNexonAppId = "59767";

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads the launcher's JSON file, lets change edit it and writes it back
// compactly (members in name order, one line feed at the end). A missing or
// empty file starts as an empty object; its folder must exist. Whatever the
// file holds, this returns (false when the file stays as it was).
bool EditJsonFile(const std::string& path, const std::function<bool(Json::Value&)>& change) {
    if (path.empty()) return false;
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!IsFolder(folder)) return false;
    std::string text, why;
    struct stat st {};
    // Only a file that is surely absent may start empty. Any other stat error goes on to the read,
    // so that an unreachable file is not taken for a new one.
    const bool missing = ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
    if (!missing && !ReadToolRecord(path, text, why)) {
        QLOG(L"未修改启动器文件：%s: %s", path.c_str(), why.c_str());
        return false;
    }

    Json::Value root(Json::objectValue);
    if (!text.empty()) {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        try {
            // The change functions index root by name, which JsonCpp allows only on an object or
            // null, so an array or a number has to stop here.
            if (!reader->parse(text.data(), text.data() + text.size(), &root, nullptr) || !root.isObject())
                why = "not a JSON object";
        } catch (const std::exception&) {
            why = "nested too deep";
        }
    }
    // The function may have edited root before it refused; that does no harm, as root is written
    // only after this check.
    if (why.empty() && !change(root)) why = "members of another kind than the launcher writes";
    if (!why.empty()) {
        QLOG(L"未修改启动器文件：%s: %s", path.c_str(), why.c_str());
        return false;
    }

    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    return platform::ReplaceFileKeepingMode(path, Json::writeString(writer, root) + "\n", 0644);
}

// The install folder as the launcher in prefix sees it: a Windows path ending in "\".
std::string WindowsFolder(const std::wstring& installFolder, const std::string& prefix) {
    std::wstring folder = platform::WinePaths(prefix).ToWindows(platform::ToUtf8(installFolder));
    if (folder.empty()) return {};
    if (folder.back() != L'\\') folder += L'\\';
    return platform::ToUtf8(folder);
}

} // namespace

bool WriteNexonAppEntry(const LauncherFile& file, const std::wstring& installFolder) {
    const std::string folder = file.path.empty() ? std::string() : WindowsFolder(installFolder, file.prefix);
    if (folder.empty()) return false;
    return EditJsonFile(file.path, [&](Json::Value& root) {
        Json::Value& apps = root["installedApps"];
        // Indexing a missing member creates it as null, so this covers a missing list and an
        // explicit null alike. A list of another kind is refused, not overwritten.
        if (apps.isNull()) apps = Json::Value(Json::objectValue);
        if (!apps.isObject()) return false;
        Json::Value& app = apps[kNexonAppId];
        if (app.isNull()) app = Json::Value(Json::objectValue);
        if (!app.isObject()) return false;
        app["name"] = "HIT2TW";
        app["gameSize"] = Json::Int64(16366786146LL);
        app["installPath"] = folder + "appdata";
        app["installRootPath"] = folder;
        app["localManifest"] = folder + "patchdata\\59767.manifest.hash";
        app["autoUpdate"] = true;
        // Seconds since 1970, taken anew at each call, so a repeated install updates the same
        // entry.
        app["installTime"] = Json::Int64(std::time(nullptr));
        app["currentState"] = 2;
        app["currentBranch"] = "public";
        app["customTargetBuildId"] = Json::Value();
        app["customLaunchConfigEnable"] = false;
        app["customLaunchConfigExe"] = Json::Value();
        app["customLaunchConfigArgs"] = Json::Value(Json::arrayValue);
        return true;
    });
}

bool WriteReflectionConfig(const LauncherFile& file, const std::wstring& installFolder) {
    const std::string folder = file.path.empty() ? std::string() : WindowsFolder(installFolder, file.prefix);
    if (folder.empty()) return false;
    // These members lie directly in the root, so there is no inner object to check, and old values
    // of whatever kind are replaced.
    return EditJsonFile(file.path, [&](Json::Value& root) {
        root["d4_installed_locale"] = "enru";
        root["d4_install_dir"] = folder;
        root["d4_download_finished"] = true;
        return true;
    });
}

} // namespace install
