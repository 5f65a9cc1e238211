#pragma once
// Whether an accelerator is installed, read from the Uninstall keys of the
// user's Wine prefixes (both registry views), never from the client's
// records. The values there are Windows paths of their prefix; where several
// prefixes hold a key, the one whose uninstaller is there counts.
#include <cstdint>
#include <string>

#include "core/Records.h"

namespace install {

// The fixed Uninstall key (under HKEY_LOCAL_MACHINE) of accelerator types 1
// to 3; empty for any other type.
std::wstring FixedUninstallKey(int type);

// The "UninstallString" of the Uninstall key named keyName as the key holds
// it (quotes and arguments included): HKEY_CURRENT_USER first, then
// HKEY_LOCAL_MACHINE, then its 32-bit view. False when no key has it.
// *prefix: the folder of the prefix that holds it (empty: the default one).
bool FindRawUninstallString(const std::wstring& keyName, std::wstring& value, std::string* prefix = nullptr);
// The same value's program only, as Windows reads the command line.
bool FindUninstallString(const std::wstring& keyName, std::wstring& value, std::string* prefix = nullptr);

// Type 4: the key named by regeditUninstall names an uninstaller that exists.
bool IsAcceleratorInstalledByKey(const AcceleratorInfo& item);
// Every type: types 1 to 3 by their fixed key, whose uninstaller's folder
// must hold something; type 4 by its own key.
bool IsAcceleratorInstalled(const AcceleratorInfo& item);
// The end of a type-4 installer run counts as an install when the item names
// no key, or its key now has an UninstallString.
bool IsAcceleratorInstallDetected(const AcceleratorInfo& item);

// A worker started beside the accelerator list's request: finds the
// prefixes again and reads the hives the detection above looks in, so that
// the list's handler, on the window's thread, finds them parsed. The start
// value is unused.
void ThreadReadUninstallKeys(intptr_t);

// The UninstallString of the item's type's fixed key as it is; empty when
// there is none. The prefix recorded with its install is asked first.
// *prefix: as above.
std::wstring RawFixedUninstallString(const AcceleratorInfo& item, std::string* prefix = nullptr);

} // namespace install
