#include "uninstall/ManifestPaths.h"

#include <sys/stat.h>

#include "platform/SafePaths.h"

namespace uninstaller {

bool HasControlCharacter(std::string_view name) {
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

bool IsUsableInstallFolder(std::string_view folder) {
    return !folder.empty() && folder[0] == '/' && !HasControlCharacter(folder) && !platform::IsProtectedFolder(folder);
}

std::string ManifestTarget(std::string_view folder, std::string_view name) {
    if (!IsUsableInstallFolder(folder) || HasControlCharacter(name)) return std::string();
    std::string path = platform::JoinInside(folder, name);
    if (path.empty() || !platform::IsStrictlyInside(folder, path)) return std::string();

    // Every folder between the install folder and the last part must be a
    // real folder: a link there would carry the delete somewhere else.
    std::string base = platform::JoinInside(folder, "x");
    base.resize(base.size() - 1);  // the joined folder with its "/"
    for (size_t slash = path.find('/', base.size()); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        struct stat st {};
        std::string step = path.substr(0, slash);
        // A missing folder on the way: nothing below it to delete.
        if (::lstat(step.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
    }
    return path;
}

} // namespace uninstaller
