// config.ini in the user's data folder: its path, and the game executable
// chosen on each local add-on page. Where each game, add-on and accelerator
// was downloaded and installed is install/InstallRecords' part of the file.
#include "core/Data.h"
#include "core/SystemHelpers.h"
#include "platform/IniFile.h"
#include "platform/KnownFolders.h"
#include "platform/Text.h"

std::wstring CData::GetConfigIniPath() {
    std::call_once(m_configPathOnce, [this] {
        std::wstring folder = platform::FromFileName(platform::KnownFolders::DataHome() + "/queloraplay/");
        CreateDirectories(folder);
        m_configPath = folder + L"config.ini";
    });
    return m_configPath;
}

namespace {

platform::IniFile ConfigIni(const std::wstring& file) { return platform::IniFile(platform::FileName(file)); }

} // namespace

bool CData::SetLocalPluginGamePath(const std::wstring& gameName, const std::wstring& path) {
    return ConfigIni(GetConfigIniPath()).WriteString(L"localplugin_" + gameName, L"gamepath", path);
}

std::wstring CData::GetLocalPluginGamePath(const std::wstring& gameName) {
    return ConfigIni(GetConfigIniPath()).GetString(L"localplugin_" + gameName, L"gamepath");
}
