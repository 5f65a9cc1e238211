#pragma once
// Starting an accelerator's installer (types 1 to 3, from the window) and
// its uninstaller (types 1 to 3 through a private copy; type 4 from its own
// folder through its key), and the folder view's record of an uninstall.
#include <memory>
#include <string>

#include "core/Records.h"
#include "install/InstallerWait.h"

namespace install {

// The prefix of the game an accelerator of types 1 to 3 serves, which has no
// folder of its own to tell: the one prefix that holds the player's games
// (install/WineChoice.h); empty when there is no game or the games lie in
// several prefixes, and the start then asks as its rule says.
std::string AcceleratorGamePrefix();

// Starts the verified installer of a type 1 to 3 item from the program's
// "cache/" folder, in item.game_prefix (or where the rule of
// install/WineChoice.h places it when that is empty), and records the prefix
// it runs in with the item; the record carries a copy of the item and the
// process (not started when the start failed or was refused; the wait then
// ends at once, and *why says why in the user's words).
std::unique_ptr<InstallerWait> StartAcceleratorInstaller(const AcceleratorInfo& item, std::wstring* why = nullptr);

// Types 1 to 3, in the prefix the install was recorded in where it is
// there too. Null when the fixed key names no uninstaller folder that
// holds something: the accelerator counts as removed already and nothing is
// run. Otherwise the uninstaller and its "unins000.dat" are copied into a
// new private folder (mode 0700) as "unins000.exe" and "unins000.dat" and the
// copy is started (the uninstaller itself when the copy fails); the folder
// goes with the record. A start that failed leaves the record's process not
// started and says why in *why.
std::unique_ptr<InstallerWait> StartAcceleratorUninstaller(const AcceleratorInfo& item, std::wstring* why = nullptr);

// Type 4, the folder view's uninstall: the uninstaller its own key names,
// started for a worker to wait for. Nothing when the key names none; a record
// whose process did not start when it could not be started (*why says why).
std::unique_ptr<InstallerWait> StartUninstallerByKey(const AcceleratorInfo& item, std::wstring* why = nullptr);

} // namespace install
