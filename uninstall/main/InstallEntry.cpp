// The installer's helper for the product's registry (used by
// scripts/install.sh; not installed itself):
//
//   queloraplay-install-entry PROGRAM_FOLDER
//       writes the entries for the programs in PROGRAM_FOLDER: the uninstall
//       entry ("UninstallString": its queloraplay-uninstall;
//       "DisplayShortcut": the desktop entry Quelora.desktop on the user's
//       desktop), the install's record among the installs of the product, the
//       desktop entry and the menu's two entries; prints the desktop entry's
//       path;
//   queloraplay-install-entry --folder
//       prints the program folder the uninstall entry names (exit 1: none);
//   queloraplay-install-entry --desktop
//       prints the user's desktop folder, where the desktop entry goes.
//
// The hives are written through the registry layer the programs read them
// with, so the format, the locking and the atomic replacement are theirs;
// the desktop entries by the code the uninstaller writes them with for an
// install that remains.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/KnownFolders.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "uninstall/ProductEntries.h"

int main(int argc, char** argv) {
    using namespace uninstaller;
    if (argc == 2 && std::string(argv[1]) == "--folder") {
        std::wstring folder = ReadInstallFolder();
        if (folder.empty()) return 1;
        std::printf("%s\n", platform::ToUtf8(folder).c_str());
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--desktop") {
        std::printf("%s\n", platform::KnownFolders::Desktop().c_str());
        return 0;
    }
    if (argc != 2 || argv[1][0] != '/') {
        std::fprintf(stderr, "usage: %s PROGRAM_FOLDER (an absolute path) | --folder | --desktop\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::string shortcut = DesktopEntry();
    if (!WriteInstallEntries(folder)) {
        std::fprintf(stderr, "%s: cannot write the entries of %s (%s, %s)\n", argv[0], folder.c_str(),
                     ProductRegistry().OwnHivePath(platform::RegistryRoot::LocalMachine).c_str(),
                     StartMenuFolder().c_str());
        return 1;
    }
    std::printf("%s\n", shortcut.c_str());
    return 0;
}
