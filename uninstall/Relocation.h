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
#include <string>

namespace uninstaller {

// The name every private folder starts with.
inline constexpr const char* kPrivateFolderPrefix = "quelora-uninstall-";

// The folder private folders are made in; empty when none is usable
// (*error then holds the errno of the last refusal).
std::string PrivateTempRoot(int* error = nullptr);

// True when programFolder is a folder of root's own private folders: its
// parent is root (compared as resolved paths) and its name starts with the
// prefix.
bool IsPrivateTempFolder(const std::string& programFolder, const std::string& root);

struct Relocation {
    enum Outcome {
        AlreadyThere,  // runs from a private folder: go on
        Copied,        // copy is the program to start; this one ends
        CopyFailed,    // error holds the message to show
        NoManifest,    // no manifest beside the program
    };
    Outcome outcome = AlreadyThere;
    std::string copy;  // the copied program (Copied)
    std::wstring error;
};

// self: the running program's path. The copy keeps self's file name; the
// manifest "uninstall.dat" beside self is copied beside it. A private folder
// that is not used (no manifest) is removed again.
Relocation RelocateToTemp(const std::string& self);

} // namespace uninstaller
