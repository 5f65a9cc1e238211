#pragma once
// Where things live for the current user. Every call reads the environment
// anew (HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, TMPDIR, WINEPREFIX), so tests and
// the demo can point the programs elsewhere. Folders come back without a
// trailing "/" unless said otherwise.
#include <string>
#include <string_view>

namespace platform {

class KnownFolders {
public:
    static std::string Home();
    // Local application data: $XDG_DATA_HOME, else ~/.local/share.
    static std::string DataHome();
    // $XDG_CONFIG_HOME, else ~/.config.
    static std::string ConfigHome();

    // The Wine prefix whose programs the client deals with: $WINEPREFIX,
    // else ~/.wine. It may not exist.
    static std::string WinePrefix();
    // A prefix exists when its folder holds a registry or a C: drive.
    static bool HasWinePrefix();
    // A folder of the prefix's user ("AppData", "Local AppData", "Desktop", ...)
    // as the prefix's own registry names it, as a Linux path; empty when the
    // prefix does not name it or it lies on no known drive. prefix: the
    // prefix's folder (empty: WinePrefix()).
    static std::string WineShellFolder(std::wstring_view name, const std::string& prefix = {});
    // The roaming application data of programs that run in the prefix.
    static std::string WineAppData(const std::string& prefix = {});

    static std::string Desktop();
    // Where menu entries of the user go: DataHome() + "/applications".
    static std::string StartMenuPrograms();

    // The folder for temporary files: $TMPDIR, else the system's.
    static std::string TempRoot();
    // A new folder only the user can enter (mode 0700) under TempRoot(), made
    // for the caller, who removes it; empty when it cannot be made.
    static std::string NewPrivateTempFolder();

    // The folder of the running program, with a trailing "/":
    // ProgramFolderOf(the running program's file).
    static std::string ProgramFolder();
    // The program folder of the program file at path, with a trailing "/":
    // the folder it lies in, or the one above when that is a version folder
    // "bin-..." named by the link "bin" beside it (the install's layout).
    static std::string ProgramFolderOf(const std::string& path);
};

} // namespace platform
