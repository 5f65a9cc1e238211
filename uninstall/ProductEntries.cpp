#include "uninstall/ProductEntries.h"

#include <filesystem>
#include <memory>

#include <glib.h>

#include "platform/KnownFolders.h"
#include "platform/SafePaths.h"
#include "platform/Text.h"

namespace uninstaller {

namespace {

std::string Resolved(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    return ec ? std::string() : p.string();
}

} // namespace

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

bool LiesInside(const std::string& path, const std::string& folder) {
    if (path.empty() || path[0] != '/' || folder.empty() || folder[0] != '/') return false;
    const std::string base = Resolved(folder), resolved = Resolved(path);
    return !base.empty() && !resolved.empty() && platform::IsStrictlyInside(base, resolved);
}

bool UninstallEntryNames(const std::string& folder) {
    auto value = ReadUninstallValue(L"UninstallString");
    return value && LiesInside(platform::ToUtf8(*value), folder);
}

std::string DesktopEntryProgram(const std::string& entry) {
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), g_key_file_free);
    if (!g_key_file_load_from_file(file.get(), entry.c_str(), G_KEY_FILE_NONE, nullptr)) return std::string();
    // The string value's escapes are undone here, the quoting by the shell
    // rules the format borrows, and "%%" last.
    std::unique_ptr<gchar, decltype(&g_free)> exec(
        g_key_file_get_string(file.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr), g_free);
    gchar** argv = nullptr;
    if (!exec || !g_shell_parse_argv(exec.get(), nullptr, &argv, nullptr)) return std::string();
    // A program path with "%" is started through env.
    const char* first = g_str_has_suffix(argv[0], "/env") || g_strcmp0(argv[0], "env") == 0 ? argv[1] : argv[0];
    std::string program;
    for (const char* c = first ? first : ""; *c; ++c) {
        program += *c;
        if (c[0] == '%' && c[1] == '%') ++c;
    }
    g_strfreev(argv);
    return program;
}

std::string StartMenuFolder() { return platform::KnownFolders::StartMenuPrograms() + "/Quelora"; }
std::string StartMenuLaunchEntry() { return StartMenuFolder() + "/启动Quelora.desktop"; }
std::string StartMenuUninstallEntry() { return StartMenuFolder() + "/卸载Quelora.desktop"; }
std::string DesktopEntry() { return platform::KnownFolders::Desktop() + "/Quelora.desktop"; }

} // namespace uninstaller
