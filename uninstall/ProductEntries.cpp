#include "uninstall/ProductEntries.h"

#include "platform/KnownFolders.h"

namespace uninstaller {

platform::Registry ProductRegistry() {
    return platform::Registry(platform::KnownFolders::ConfigHome() + "/quelorahub", std::string());
}

std::optional<std::wstring> ReadUninstallValue(const std::wstring& name) {
    platform::Registry registry = ProductRegistry();
    for (auto view : {platform::RegistryView::Default, platform::RegistryView::Native64}) {
        auto value = registry.GetValue(platform::RegistryRoot::LocalMachine, kUninstallKey, name, view);
        if (value) return value->Text();
    }
    return std::nullopt;
}

std::wstring InstallFolderFromUninstallString(const std::wstring& value) {
    size_t slash = value.rfind(L'/');
    if (value.empty() || value[0] != L'/' || slash == std::wstring::npos) return std::wstring();
    return value.substr(0, slash + 1);
}

std::wstring ReadInstallFolder() {
    auto value = ReadUninstallValue(L"UninstallString");
    return value ? InstallFolderFromUninstallString(*value) : std::wstring();
}

std::string StartMenuFolder() { return platform::KnownFolders::StartMenuPrograms() + "/Quelora"; }
std::string StartMenuLaunchEntry() { return StartMenuFolder() + "/启动Quelora.desktop"; }
std::string StartMenuUninstallEntry() { return StartMenuFolder() + "/卸载Quelora.desktop"; }

} // namespace uninstaller
