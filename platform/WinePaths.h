#pragma once
// Windows paths of programs that run in a Wine prefix, mapped to and from
// Linux paths through the prefix's drive links (dosdevices/c: -> ../drive_c,
// dosdevices/z: -> /, ...).
#include <string>
#include <string_view>

namespace platform {

class WinePaths {
public:
    explicit WinePaths(std::string winePrefix);
    // The prefix the environment names now.
    static WinePaths FromEnvironment();

    // "C:\\Games\\x" -> "<prefix>/drive_c/Games/x". "\\" and "/" both separate;
    // "." and ".." are resolved without leaving the drive; a component that
    // differs from the disk only in letter case is matched the way Windows
    // would. Empty for a path without a drive letter or a drive the prefix
    // does not have.
    std::string ToLinux(std::wstring_view windowsPath) const;

    // "<prefix>/drive_c/Games/x" -> "C:\\Games\\x", through the drive whose
    // folder holds the path most closely. Empty for a relative path or when
    // no drive of the prefix holds it.
    std::wstring ToWindows(std::string_view linuxPath) const;

    // The folder a drive letter stands for (resolved), or empty.
    std::string DriveFolder(wchar_t letter) const;

private:
    std::string m_prefix;
};

} // namespace platform
