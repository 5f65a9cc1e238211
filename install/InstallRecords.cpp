#include "install/InstallRecords.h"

#include "core/Globals.h"
#include "core/Records.h"
#include "install/FolderHelpers.h"
#include "platform/IniFile.h"
#include "platform/Text.h"

namespace install {

namespace {

platform::IniFile ConfigIni() { return platform::IniFile(platform::FileName(g_Data.GetConfigIniPath())); }

std::wstring InstallFolder(RecordKind kind, const std::wstring& id) {
    const int number = jsonread::AtoiText(id);
    switch (kind) {
    case RecordKind::Plugin: return g_Data.GetPluginInstallPath(number);
    case RecordKind::Game: return g_Data.GetGameInstallPath(number);
    case RecordKind::Accelerator: return g_Data.GetAcceleratorInstallPath(number);
    }
    return {};
}

} // namespace

std::wstring RecordSection(RecordKind kind, const std::wstring& id) {
    switch (kind) {
    case RecordKind::Plugin: return L"plugin_" + id;
    case RecordKind::Game: return L"game_" + id;
    case RecordKind::Accelerator: return L"jsq_other_app_" + id;
    }
    return {};
}

std::wstring WithTrailingSlash(const std::wstring& folder) {
    return folder.empty() || folder.back() == L'/' ? folder : folder + L'/';
}

bool WriteItemFolders(RecordKind kind, const std::wstring& id, const std::wstring& downloadPath,
                      const std::wstring& installPath) {
    platform::IniFile ini = ConfigIni();
    const std::wstring section = RecordSection(kind, id);
    bool ok = ini.WriteString(section, L"path", WithTrailingSlash(downloadPath));
    return ini.WriteString(section, L"install_path", WithTrailingSlash(installPath)) && ok;
}

bool WritePluginExePath(const std::wstring& pluginId, const std::wstring& categoryId, const std::wstring& exePath) {
    platform::IniFile ini = ConfigIni();
    bool ok = ini.WriteString(RecordSection(RecordKind::Plugin, pluginId), L"exe_path", exePath);
    const std::wstring category = L"plugin_category_" + std::to_wstring(jsonread::AtoiText(categoryId));
    return ini.WriteString(category, L"exe_path", exePath) && ok;
}

bool SetItemInstalled(RecordKind kind, const std::wstring& id, bool installed) {
    return ConfigIni().WriteString(RecordSection(kind, id), L"installed", installed ? L"1" : L"0");
}

bool IsItemInstalled(RecordKind kind, const std::wstring& id) {
    if (jsonread::AtoiText(ConfigIni().GetString(RecordSection(kind, id), L"installed")) != 1) return false;
    return !IsFolderEmpty(InstallFolder(kind, id));
}

} // namespace install
