#include "install/LauncherFiles.h"

#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <memory>

#include <json/reader.h>
#include <json/writer.h>

#include "platform/AtomicFile.h"
#include "platform/KnownFolders.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"
#include "platform/WinePaths.h"

namespace install {

namespace {

const char* const kNexonAppId = "59767";

// Reads the launcher's JSON file, lets change edit it and writes it back
// compactly (members in name order, one line feed at the end). A missing or
// empty file starts as an empty object; its folder must exist. Whatever the
// file holds, this returns (false when the file stays as it was).
bool EditJsonFile(const std::string& path, const std::function<bool(Json::Value&)>& change) {
    if (path.empty()) return false;
    struct stat st {};
    const std::string folder = path.substr(0, path.rfind('/'));
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    std::string text;
    if (platform::ReadRegularFile(path, text) == platform::ReadResult::NotReadable) return false;

    Json::Value root(Json::objectValue);
    if (!text.empty()) {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        try {
            if (!reader->parse(text.data(), text.data() + text.size(), &root, nullptr) || !root.isObject())
                return false;
        } catch (const std::exception&) {
            // Nested past the reader's depth limit: not a file we can edit.
            return false;
        }
    }
    if (!change(root)) return false;

    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    return platform::ReplaceFileKeepingMode(path, Json::writeString(writer, root) + "\n", 0644);
}

// The install folder as the launchers see it: a Windows path ending in "\".
std::string WindowsFolder(const std::wstring& installFolder) {
    std::wstring folder = platform::WinePaths::FromEnvironment().ToWindows(platform::ToUtf8(installFolder));
    if (folder.empty()) return {};
    if (folder.back() != L'\\') folder += L'\\';
    return platform::ToUtf8(folder);
}

} // namespace

std::string NexonAppsFile() {
    const std::string appData = platform::KnownFolders::WineAppData();
    return appData.empty() ? std::string() : appData + "/NexonLauncher/installed-apps.db";
}

std::string ReflectionConfigFile() {
    const std::string appData = platform::KnownFolders::WineAppData();
    return appData.empty() ? std::string() : appData + "/ReflectionNetworkLauncher/config.json";
}

bool WriteNexonAppEntry(const std::wstring& installFolder) {
    const std::string folder = WindowsFolder(installFolder);
    if (folder.empty()) return false;
    return EditJsonFile(NexonAppsFile(), [&](Json::Value& root) {
        Json::Value& apps = root["installedApps"];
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

bool WriteReflectionConfig(const std::wstring& installFolder) {
    const std::string folder = WindowsFolder(installFolder);
    if (folder.empty()) return false;
    return EditJsonFile(ReflectionConfigFile(), [&](Json::Value& root) {
        root["d4_installed_locale"] = "enru";
        root["d4_install_dir"] = folder;
        root["d4_download_finished"] = true;
        return true;
    });
}

} // namespace install
