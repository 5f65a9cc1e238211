/*
 * Keeps the shared traces of several installs in step: registry records, the uninstall entry and
 * three desktop entries. Folders are compared as resolved paths without a trailing slash, so two
 * spellings of one folder count as one install. AnotherInstall joins the records with the folder
 * the uninstall entry names and picks a survivor by its manifest, and ForgetInstall relies on that
 * answer to choose between dropping one record and dropping the whole product key. Desktop entries
 * are built with layered escaping by DesktopEntryText, and DesktopEntryProgram undoes those layers
 * in reverse to learn which program an entry starts.
 */
#include "uninstall/ProductEntries.h"

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>
#include <sys/stat.h>

#include <glib.h>

#include "platform/AtomicFile.h"
#include "platform/KnownFolders.h"
#include "platform/SafePaths.h"
#include "platform/Text.h"

namespace uninstaller {

namespace {

// Links are followed for the part of the path that exists and the rest is appended as text, so a
// deleted program still gets a comparable path. An error gives an empty string, which callers
// treat as no match.
std::string Resolved(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    return ec ? std::string() : p.string();
}

// A folder as records compare it: its links resolved, no "/" at the end.
std::string FolderKey(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // A relative path would be resolved against the current directory, so it gets no key. "/"
    // keeps its one slash because the loop above stops at length 1.
    if (folder.empty() || folder[0] != '/') return std::string();
    return Resolved(folder);
}

// The recorded program folders, by the name of their record's key.
std::vector<std::pair<std::wstring, std::string>> RecordedInstalls(const platform::Registry& registry) {
    std::vector<std::pair<std::wstring, std::string>> installs;
    const auto root = platform::RegistryRoot::LocalMachine;
    for (const std::wstring& name : registry.SubkeyNames(root, kInstallsKey, platform::RegistryView::Default)) {
        auto value = registry.GetValue(root, std::wstring(kInstallsKey) + L"\\" + name, L"Folder",
                                       platform::RegistryView::Default);
        // A record without a readable "Folder" value stays in the list with an empty folder, which
        // FolderKey turns into an empty key and AnotherInstall skips.
        installs.emplace_back(name, value ? platform::ToUtf8(value->Text()) : std::string());
    }
    return installs;
}

// A string value of a desktop entry, its escapes undone; empty when the file
// is no readable desktop entry (or no regular file) or has no such value.
std::string EntryValue(const std::string& entry, const char* key) {
    // Only a regular file is read: a FIFO there would hold the uninstall.
    struct stat st {};
    // lstat does not follow links, so an entry that is a symbolic link is refused as well, even
    // when it points to a regular file.
    if (::lstat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string();
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), g_key_file_free);
    if (!g_key_file_load_from_file(file.get(), entry.c_str(), G_KEY_FILE_NONE, nullptr)) return std::string();
    std::unique_ptr<gchar, decltype(&g_free)> value(
        g_key_file_get_string(file.get(), G_KEY_FILE_DESKTOP_GROUP, key, nullptr), g_free);
    return value ? value.get() : std::string();
}

} // namespace

platform::Registry ProductRegistry() {
    return platform::Registry(platform::KnownFolders::ConfigHome() + "/quelorahub", std::string());
}

std::optional<std::wstring> ReadUninstallValue(const std::wstring& name) {
    platform::Registry registry = ProductRegistry();
    // The first view that holds the value wins, even when its text is empty; the second is asked
    // only when the first has none.
    for (auto view : {platform::RegistryView::Default, platform::RegistryView::Native64}) {
        auto value = registry.GetValue(platform::RegistryRoot::LocalMachine, kUninstallKey, name, view);
        if (value) return value->Text();
    }
    return std::nullopt;
}

// "/opt/q/queloraplay-uninstall" gives "/opt/q/", with the slash kept. The value is taken as a
// bare path: one that starts with a quote fails the test for a leading "/" and gives an empty
// result.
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
    // Both paths must be absolute before Resolved sees them, or the answer would depend on the
    // current directory.
    if (path.empty() || path[0] != '/' || folder.empty() || folder[0] != '/') return false;
    const std::string base = Resolved(folder), resolved = Resolved(path);
    // A path that failed to resolve counts as outside, so a caller that deletes on true leaves the
    // thing alone when in doubt.
    return !base.empty() && !resolved.empty() && platform::IsStrictlyInside(base, resolved);
}

bool UninstallEntryNames(const std::string& folder) {
    auto value = ReadUninstallValue(L"UninstallString");
    return value && LiesInside(platform::ToUtf8(*value), folder);
}

bool RecordInstall(const std::string& folder) {
    // "/opt/q" and "/opt/q/" give the same key and so the same digest: recording an install again
    // overwrites its record instead of adding a second one.
    const std::string key = FolderKey(folder);
    if (key.empty()) return false;
    // Named by a digest: a folder's name may hold what a key's name cannot.
    std::unique_ptr<gchar, decltype(&g_free)> digest(g_compute_checksum_for_string(G_CHECKSUM_SHA256, key.c_str(), -1),
                                                     g_free);
    return ProductRegistry().SetValue(platform::RegistryRoot::LocalMachine,
                                      std::wstring(kInstallsKey) + L"\\" + platform::FromUtf8(digest.get()), L"Folder",
                                      platform::RegistryValue::FromText(platform::FromUtf8(key)));
}

// Goes through every candidate folder and keeps the one whose manifest has the latest modification
// time. Nothing is cached, so the answer follows the registry and the disk at the moment of the
// call.
std::string AnotherInstall(const std::string& folder) {
    const std::string self = FolderKey(folder);
    std::vector<std::string> folders;
    for (const auto& install : RecordedInstalls(ProductRegistry())) folders.push_back(install.second);
    // The uninstall entry's folder often repeats a recorded one; this does no harm, since the
    // comparison below is strict and an equal time replaces nothing.
    folders.push_back(platform::ToUtf8(ReadInstallFolder()));
    std::string found;
    struct timespec newest {};
    for (const std::string& other : folders) {
        const std::string key = FolderKey(other);
        struct stat st {};
        // The test for an empty key must come before the lstat: with an empty key the path would
        // become "/uninstall.dat".
        if (key.empty() || key == self || ::lstat((key + "/" + kManifestName).c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        // Seconds decide first and nanoseconds only break a tie: 100 s + 5 ns beats 100 s + 3 ns,
        // but loses to 101 s + 0 ns. The first candidate is taken whatever its time.
        if (found.empty() || st.st_mtim.tv_sec > newest.tv_sec ||
            (st.st_mtim.tv_sec == newest.tv_sec && st.st_mtim.tv_nsec > newest.tv_nsec)) {
            found = key;
            newest = st.st_mtim;
        }
    }
    return found;
}

bool AnotherInstallRemains(const std::string& folder) { return !AnotherInstall(folder).empty(); }

void ForgetInstall(const std::string& folder) {
    platform::Registry registry = ProductRegistry();
    const auto root = platform::RegistryRoot::LocalMachine;
    // This also looks at the uninstall entry, so an install that was never recorded still keeps
    // the product key from being deleted whole.
    if (!AnotherInstallRemains(folder)) {
        // The key above the records holds nothing else.
        registry.DeleteKeyTree(root, kProductKey);
        return;
    }
    const std::string self = FolderKey(folder);
    // Records are matched by the folder they hold, not by a digest computed again, so a record is
    // found even when its stored path now resolves to another spelling. RecordedInstalls has
    // returned a full copy, so deleting keys here does not disturb the loop.
    for (const auto& [name, other] : RecordedInstalls(registry))
        if (FolderKey(other) == self) registry.DeleteKeyTree(root, std::wstring(kInstallsKey) + L"\\" + name);
}

// For an Exec value of env "/opt/50%%/queloraplay" the shell parsing gives two arguments, the
// second is chosen, and "%%" becomes "%": the result is "/opt/50%/queloraplay".
std::string DesktopEntryProgram(const std::string& entry) {
    // The string value's escapes are undone first, then the quoting by the
    // shell rules the format borrows, and "%%" last.
    const std::string exec = EntryValue(entry, G_KEY_FILE_DESKTOP_KEY_EXEC);
    gchar** argv = nullptr;
    // A successful parse yields at least one argument, so argv[0] may be read below without a
    // test.
    if (exec.empty() || !g_shell_parse_argv(exec.c_str(), nullptr, &argv, nullptr)) return std::string();
    // A program path with "%" is started through env.
    const char* first = g_str_has_suffix(argv[0], "/env") || g_strcmp0(argv[0], "env") == 0 ? argv[1] : argv[0];
    std::string program;
    // When the line is just "env", argv[1] is the null that ends the array, and the program stays
    // empty.
    for (const char* c = first ? first : ""; *c; ++c) {
        program += *c;
        if (c[0] == '%' && c[1] == '%') ++c;
    }
    g_strfreev(argv);
    return program;
}

bool EntryHidesWithItsProgram(const std::string& entry) {
    const std::string tryExec = EntryValue(entry, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC);
    // The two are compared as text after unescaping, without resolving links. An entry without
    // TryExec gives false, even when its Exec cannot be read either.
    return !tryExec.empty() && tryExec == DesktopEntryProgram(entry);
}

bool EntryHiddenByTryExec(const std::string& entry) {
    const std::string tryExec = EntryValue(entry, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC);
    if (tryExec.empty()) return false;
    // An absolute path is tested directly and a bare name is looked up in PATH; either way the
    // file must be executable, so one that lost its execute bit counts as gone.
    std::unique_ptr<gchar, decltype(&g_free)> found(g_find_program_in_path(tryExec.c_str()), g_free);
    return !found;
}

std::string StartMenuFolder() { return platform::KnownFolders::StartMenuPrograms() + "/Quelora"; }
std::string StartMenuLaunchEntry() { return StartMenuFolder() + "/启动Quelora.desktop"; }
std::string StartMenuUninstallEntry() { return StartMenuFolder() + "/卸载Quelora.desktop"; }
std::string DesktopEntry() { return platform::KnownFolders::Desktop() + "/Quelora.desktop"; }

std::string DesktopEntryText(const std::string& name, const std::string& folder, const std::string& program) {
    std::string dir = folder;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const std::string path = dir + "/" + program;
    // A string value escapes "\"; an Exec argument is quoted, with '"', '`',
    // '$' and '\' escaped inside the quotes and '%' doubled, and then
    // escaped as a string value.
    auto stringValue = [](const std::string& text) {
        std::string out;
        for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return out;
    };
    std::string quoted = "\"";
    for (char c : path) {
        // In a folder "/opt/a$b" the "$" becomes "\$" here and "\\$" once stringValue has run. A
        // backslash in the path ends up as four.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    quoted += '"';
    const std::string icon = dir + "/queloraplay.svg";
    struct stat st {};
    std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\n";
    // TryExec and Path take the path with string escapes only: they are not command lines, so
    // quotes or a doubled "%" would become part of the name.
    text += std::string("Exec=") + (path.find('%') == std::string::npos ? "" : "env ") + stringValue(quoted) + "\n";
    text += "TryExec=" + stringValue(path) + "\nPath=" + stringValue(dir) + "\n";
    if (::stat(icon.c_str(), &st) == 0) text += "Icon=" + stringValue(icon) + "\n";
    return text + "Terminal=false\nCategories=Game;\nStartupWMClass=queloraplay\n";
}

bool WriteInstallEntry(const std::string& path, const std::string& folder) {
    struct Kind {
        std::string path;
        const char* name;
        const char* program;
        mode_t mode;  // the desktop's entry may be started from there
    };
    // The path picks the name, program and mode, so a caller can rewrite one entry knowing only
    // where it lies. A path matching none of the three is never written.
    const Kind kinds[] = {
        {DesktopEntry(), "Quelora", kClientProgram, 0755},
        {StartMenuLaunchEntry(), "启动Quelora", kClientProgram, 0644},
        {StartMenuUninstallEntry(), "卸载Quelora", kUninstallProgram, 0644},
    };
    for (const Kind& kind : kinds) {
        if (kind.path != path) continue;
        // The parent is made first because the menu folder may not exist yet; a folder that is
        // already there counts as success.
        const std::string parent = std::filesystem::path(path).parent_path();
        return g_mkdir_with_parents(parent.c_str(), 0755) == 0 &&
               platform::WriteFileAtomically(path, DesktopEntryText(kind.name, folder, kind.program), kind.mode);
    }
    return false;
}

bool WriteUninstallEntry(const std::string& folder) {
    std::string dir = folder;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    platform::Registry registry = ProductRegistry();
    const auto root = platform::RegistryRoot::LocalMachine;
    auto text = [](const std::string& value) { return platform::RegistryValue::FromText(platform::FromUtf8(value)); };
    // The shortcut value is written only after the uninstall string was, and a failure there
    // leaves the new uninstall string in place.
    return registry.SetValue(root, kUninstallKey, L"UninstallString", text(dir + "/" + kUninstallProgram)) &&
           registry.SetValue(root, kUninstallKey, L"DisplayShortcut", text(DesktopEntry()));
}

bool WriteInstallEntries(const std::string& folder) {
    // The first failure stops all later steps, and what was written before it stays. The registry
    // goes first, so no desktop entry is written for an install that could not be recorded.
    bool written = WriteUninstallEntry(folder) && RecordInstall(folder);
    for (const std::string& entry : {DesktopEntry(), StartMenuLaunchEntry(), StartMenuUninstallEntry()})
        written = written && WriteInstallEntry(entry, folder);
    return written;
}

} // namespace uninstaller
