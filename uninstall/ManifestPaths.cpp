/*
 * Four tests must all hold, and the empty test comes first because folder[0] is read next.
 */
#include "uninstall/ManifestPaths.h"

#include "platform/SafePaths.h"

namespace uninstaller {

bool IsUsableInstallFolder(std::string_view folder) {
    return !folder.empty() && folder[0] == '/' && !platform::HasControlCharacter(folder) &&
           !platform::IsProtectedFolder(folder);
}

} // namespace uninstaller
