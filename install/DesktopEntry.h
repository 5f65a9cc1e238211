#pragma once
// Desktop entries (freedesktop ".desktop" files on the user's desktop) in
// place of the shortcuts that games get on Windows. An entry that starts a
// Windows program starts it through wine in the program's prefix (with the
// Wine its game manager names; none for a prefix that only Steam or a yes
// to a question may run), and shows the
// icon of that program (or of the program it names for its icon) as Windows
// would: a desktop cannot read an icon out of a program, so the icon is
// written beside the client's data as a picture of its own.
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

// The picture of the icon of the entry of name, under the client's data
// folder; empty when the name gives no file name.
std::wstring DesktopEntryIconPath(const std::wstring& name);

struct DesktopEntry {
    std::wstring name;        // shown under the icon
    std::wstring target;      // the program (a path on this machine)
    std::wstring arguments;   // one argument, or empty
    std::wstring workFolder;  // empty: none
    std::wstring iconProgram; // the Windows program whose icon shows; empty: the target
};
// Writes (replaces) the entry, executable, in one step, with the icon of its
// program when that program has one. False when it cannot be written.
bool WriteDesktopEntry(const DesktopEntry& entry);

// Deletes the entry of name and its icon, when there are.
void DeleteDesktopEntry(const std::wstring& name);

} // namespace install
