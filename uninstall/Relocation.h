#pragma once
// The uninstaller deletes the folder it was started from, so it first moves
// out of it: it copies itself and the manifest into a private folder of its
// own (mode 0700, a new name each time) and runs from there.
//
// That folder is made in the first of these that exists and allows running
// programs: $XDG_RUNTIME_DIR, the cache folder ($XDG_CACHE_HOME, else
// ~/.cache), the temporary folder ($TMPDIR, else the system's). Whether a
// program already runs from such a folder is decided on the paths, never on
// a piece of text that happens to match.
//
// The copy removes its folder once it has read the manifest, or when it
// ends, and the cache folder too when the move made it and nothing else is
// in it. A copy that was killed before leaves its folder: the next copy that
// runs removes it.
#include <string>

namespace uninstaller {

// The name every private folder starts with.
inline constexpr const char* kPrivateFolderPrefix = "quelora-uninstall-";

// The folder private folders are made in; empty when none is usable
// (*error then holds the errno of the last refusal). *made: the cache folder
// was made for it just now.
std::string PrivateTempRoot(int* error = nullptr, bool* made = nullptr);

// True when programFolder is a folder of root's own private folders: its
// parent is root (compared as resolved paths) and its name starts with the
// prefix.
bool IsPrivateTempFolder(const std::string& programFolder, const std::string& root);

// Removes the private folder, and the folder it lies in when the move made
// that one and it is empty now.
void RemovePrivateFolder(const std::string& folder);

// Removes the user's private folders in every place they are made, except
// keep: those of copies that are no longer running. Only the copy that holds
// the single-instance lock may call this, so no other copy is at work.
void RemoveStalePrivateFolders(const std::string& keep);

struct Relocation {
    enum Outcome {
        AlreadyThere,  // runs from a private folder: go on
        Copied,        // copy is the program to start; this one ends
        CopyFailed,    // no copy could be made
        NoManifest,    // no manifest beside the program
    };
    Outcome outcome = AlreadyThere;
    std::string copy;    // the copied program (Copied)
    std::wstring error;  // the message to show (CopyFailed, NoManifest)
};

// self: the running program's path; programFolder: its install's program
// folder (the folder of self, or the one above its version folder). The copy
// keeps self's file name; the manifest "uninstall.dat" of programFolder is
// copied beside it. A private folder that is not used (no manifest) is
// removed again. The copy is to be started with programFolder, the install
// it removes, as its one argument.
Relocation RelocateToTemp(const std::string& self, const std::string& programFolder);

} // namespace uninstaller
