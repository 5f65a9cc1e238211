// The installer's helper for the product's registry (used by
// scripts/install.sh; not installed itself):
//
//   queloraplay-install-entry PROGRAM_FOLDER
//       writes the uninstall entry for the programs in PROGRAM_FOLDER
//       ("UninstallString": its queloraplay-uninstall; "DisplayShortcut": the
//       desktop entry Quelora.desktop on the user's desktop), records the
//       install among the installs of the product, and prints the desktop
//       entry's path;
//   queloraplay-install-entry --folder
//       prints the program folder the uninstall entry names (exit 1: none);
//   queloraplay-install-entry --desktop
//       prints the user's desktop folder, where the desktop entry goes.
//
// The hives are written through the registry layer the programs read them
// with, so the format, the locking and the atomic replacement are theirs.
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
    const std::string uninstallString = folder + "/" + kUninstallProgram;
    const std::string shortcut = DesktopEntry();

    platform::Registry registry = ProductRegistry();
    const auto root = platform::RegistryRoot::LocalMachine;
    if (!registry.SetValue(root, kUninstallKey, L"UninstallString",
                           platform::RegistryValue::FromText(platform::FromUtf8(uninstallString))) ||
        !registry.SetValue(root, kUninstallKey, L"DisplayShortcut",
                           platform::RegistryValue::FromText(platform::FromUtf8(shortcut))) ||
        !RecordInstall(folder)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], registry.OwnHivePath(root).c_str());
        return 1;
    }
    std::printf("%s\n", shortcut.c_str());
    return 0;
}
