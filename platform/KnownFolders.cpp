/*
 * Each folder is worked out in two steps: an environment variable holding an absolute path wins,
 * otherwise a default is used, often one built on Home(). Folders inside a Wine prefix are instead
 * looked up in that prefix's registry, and the Windows path found there is turned into a Linux
 * one. Nothing is stored here between calls, though GLib keeps its own answers for the desktop and
 * the system's temporary folder.
 */
#include "platform/KnownFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "platform/Registry.h"
#include "platform/WinePaths.h"

namespace platform {

namespace {

// The XDG variables count only when they hold an absolute path.
std::string AbsoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '/' ? std::string(v) : std::string();
}

// The length test keeps the root: "/data//" becomes "/data", while "/" stays "/" instead of
// becoming empty.
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// stat follows symbolic links, so a link to a folder counts as one.
bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string KnownFolders::Home() {
    std::string home = AbsoluteEnv("HOME");
    if (!home.empty()) return WithoutTrailingSlash(home);
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    // A user without an entry gives 0 with found left null, so both are tested. pw_dir points into
    // buf, which is why it is copied into a string before the return. An entry too long for buf is
    // an error and falls through to "/".
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
        return WithoutTrailingSlash(found->pw_dir);
    return "/";
}

std::string KnownFolders::DataHome() {
    std::string v = AbsoluteEnv("XDG_DATA_HOME");
    return v.empty() ? Home() + "/.local/share" : WithoutTrailingSlash(v);
}

std::string KnownFolders::ConfigHome() {
    std::string v = AbsoluteEnv("XDG_CONFIG_HOME");
    return v.empty() ? Home() + "/.config" : WithoutTrailingSlash(v);
}

std::string KnownFolders::WinePrefix() {
    std::string v = AbsoluteEnv("WINEPREFIX");
    return v.empty() ? Home() + "/.wine" : WithoutTrailingSlash(v);
}

bool KnownFolders::HasWinePrefix() {
    std::string prefix = WinePrefix();
    struct stat st {};
    return ::stat((prefix + "/system.reg").c_str(), &st) == 0 || IsDirectory(prefix + "/drive_c");
}

std::string KnownFolders::WineShellFolder(std::wstring_view name, const std::string& inPrefix) {
    const std::string prefix = inPrefix.empty() ? WinePrefix() : inPrefix;
    Registry registry("", prefix);
    auto value = registry.GetValue(RegistryRoot::CurrentUser,
                                   L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", name,
                                   RegistryView::Default);
    if (!value) return std::string();
    return WinePaths(prefix).ToLinux(value->Text());
}

std::string KnownFolders::WineAppData(const std::string& prefix) { return WineShellFolder(L"AppData", prefix); }

std::string KnownFolders::Desktop() {
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
    // The desktop may be unset, which GLib reports as null. The string belongs to GLib and must
    // not be freed.
    return dir && *dir ? WithoutTrailingSlash(dir) : Home() + "/Desktop";
}

std::string KnownFolders::StartMenuPrograms() { return DataHome() + "/applications"; }

std::string KnownFolders::TempRoot() {
    std::string v = AbsoluteEnv("TMPDIR");
    return v.empty() ? WithoutTrailingSlash(g_get_tmp_dir()) : WithoutTrailingSlash(v);
}

std::string KnownFolders::NewPrivateTempFolder() {
    // mkdtemp writes the chosen name over the six X characters in place, so on success templ
    // already holds the real path.
    std::string templ = TempRoot() + "/quelora-XXXXXX";
    // mkdtemp makes the folder with mode 0700.
    return ::mkdtemp(templ.data()) ? templ : std::string();
}

std::string KnownFolders::ProgramFolder() {
    std::string buf(256, '\0');
    // readlink adds no terminator and does not report a cut path. A result that fills the whole
    // buffer may therefore be incomplete, and the read is repeated with twice the room: a path of
    // exactly 256 bytes is accepted only at 512.
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return std::string();
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            break;
        }
        buf.resize(buf.size() * 2);
    }
    return ProgramFolderOf(buf);
}

std::string KnownFolders::ProgramFolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string("/");
    // A program replaced by a newer version since it started still belongs
    // to the program folder above its version folder.
    const size_t up = slash > 0 ? path.rfind('/', slash - 1) : std::string::npos;
    // With "/opt/app/bin-2/prog" and a link "/opt/app/bin", the result is "/opt/app/"; without the
    // link it is "/opt/app/bin-2/". lstat is needed because stat would look at the link's target
    // and S_ISLNK would never hold.
    struct stat link {};
    if (up != std::string::npos && path.compare(up + 1, 4, "bin-") == 0 &&
        ::lstat((path.substr(0, up + 1) + "bin").c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        return path.substr(0, up + 1);
    return path.substr(0, slash + 1);
}

} // namespace platform
