#pragma once
// Desktop entries (freedesktop ".desktop" files on the user's desktop) in
// place of the shortcuts that games get on Windows. An entry that starts a
// Windows program starts it through wine in the user's prefix.
//
// The file name comes from the catalogue's game name, made safe for a file
// name first: it never names a path, a hidden file or anything outside the
// desktop folder.
#include <string>

namespace install {

// The game name as a file name: separators and control characters become
// "_", leading dots and spaces go; empty when nothing is left.
std::wstring DesktopEntryFileName(const std::wstring& name);

// The desktop entry of name in the user's desktop folder; empty when the
// name gives no file name.
std::wstring DesktopEntryPath(const std::wstring& name);

struct DesktopEntry {
    std::wstring name;        // shown under the icon
    std::wstring target;      // the program (a path on this machine)
    std::wstring arguments;   // one argument, or empty
    std::wstring workFolder;  // empty: none
};
// Writes (replaces) the entry, executable, in one step. False when it
// cannot be written.
bool WriteDesktopEntry(const DesktopEntry& entry);

// Deletes the entry of name, when there is one.
void DeleteDesktopEntry(const std::wstring& name);

} // namespace install
