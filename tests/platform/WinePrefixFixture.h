#pragma once
// A Wine prefix made in a temporary folder: drive_c/, dosdevices/ with the
// drive links Wine makes (c: -> ../drive_c, z: -> /), and the two hives.
#include <string>
#include <unistd.h>

#include "support/TempDir.h"

struct WinePrefixFixture {
    explicit WinePrefixFixture(const testsupport::TempDir& tmp) : path(tmp / "prefix") {
        testsupport::WriteFile(path + "/drive_c/windows/win.ini", "");
        testsupport::WriteFile(path + "/system.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n");
        testsupport::WriteFile(path + "/user.reg",
                               "WINE REGISTRY Version 2\n\n"
                               "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] 1\n"
                               "\"AppData\"=\"C:\\\\users\\\\me\\\\AppData\\\\Roaming\"\n"
                               "\"Desktop\"=\"Q:\\\\nowhere\"\n");
        testsupport::WriteFile(path + "/dosdevices/.keep", "");
        Link("../drive_c", "c:");
        Link("/", "z:");
    }
    void Link(const std::string& target, const std::string& drive) const {
        ::symlink(target.c_str(), (path + "/dosdevices/" + drive).c_str());
    }

    std::string path;
};
