// config.ini in the user's data folder: where each game, add-on and
// accelerator was downloaded and installed, and a few per-game settings. The
// install code writes most keys itself through the same file.
#include "core/Data.h"
#include "core/SystemHelpers.h"
#include "platform/IniFile.h"
#include "platform/KnownFolders.h"
#include "platform/Text.h"

namespace {

std::wstring Section(const wchar_t* prefix, int id) { return prefix + std::to_wstring(id); }

} // namespace

std::wstring CData::GetConfigIniPath() {
    std::call_once(m_configPathOnce, [this] {
        std::wstring folder = platform::FromUtf8(platform::KnownFolders::DataHome() + "/queloraplay/");
        CreateDirectories(folder);
        m_configPath = folder + L"config.ini";
    });
    return m_configPath;
}

namespace {

std::wstring ReadKey(const std::wstring& file, const std::wstring& section, const wchar_t* key) {
    return platform::IniFile(platform::FileName(file)).GetString(section, key);
}

bool WriteKey(const std::wstring& file, const std::wstring& section, const wchar_t* key, const std::wstring& value) {
    return platform::IniFile(platform::FileName(file)).WriteString(section, key, value);
}

// The install folder, or the download folder when no install folder was recorded.
std::wstring InstallOrDownloadPath(const std::wstring& file, const std::wstring& section) {
    std::wstring path = ReadKey(file, section, L"path");
    std::wstring installPath = ReadKey(file, section, L"install_path");
    return installPath.empty() ? path : installPath;
}

} // namespace

bool CData::SetLocalPluginGamePath(const std::wstring& gameName, const std::wstring& path) {
    return WriteKey(GetConfigIniPath(), L"localplugin_" + gameName, L"gamepath", path);
}

std::wstring CData::GetLocalPluginGamePath(const std::wstring& gameName) {
    return ReadKey(GetConfigIniPath(), L"localplugin_" + gameName, L"gamepath");
}

std::wstring CData::GetAcceleratorInstallPath(int id) {
    return InstallOrDownloadPath(GetConfigIniPath(), Section(L"jsq_other_app_", id));
}

std::wstring CData::GetAcceleratorDownloadPath(int id) {
    return ReadKey(GetConfigIniPath(), Section(L"jsq_other_app_", id), L"path");
}

std::wstring CData::GetCategoryExePath(const std::wstring& categoryId) {
    return ReadKey(GetConfigIniPath(), Section(L"plugin_category_", jsonread::AtoiText(categoryId)), L"exe_path");
}

std::wstring CData::GetPluginExePath(int id) {
    return ReadKey(GetConfigIniPath(), Section(L"plugin_", id), L"exe_path");
}

std::wstring CData::GetPluginInstallPath(int id) {
    return InstallOrDownloadPath(GetConfigIniPath(), Section(L"plugin_", id));
}

std::wstring CData::GetPluginDownloadPath(int id) {
    return ReadKey(GetConfigIniPath(), Section(L"plugin_", id), L"path");
}

bool CData::SetGameDownloadErrorUrl(const std::wstring& gameId, const std::wstring& url) {
    return WriteKey(GetConfigIniPath(), L"game_" + gameId, L"download_error_url", url);
}

std::wstring CData::GetGameDownloadErrorUrl(const std::wstring& gameId) {
    return ReadKey(GetConfigIniPath(), L"game_" + gameId, L"download_error_url");
}

std::wstring CData::GetGameInstallPath(int id) {
    return InstallOrDownloadPath(GetConfigIniPath(), Section(L"game_", id));
}

std::wstring CData::GetGameDownloadPath(int id) {
    return ReadKey(GetConfigIniPath(), Section(L"game_", id), L"path");
}
