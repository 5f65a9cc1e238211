#pragma once
// The desktop Trash (the freedesktop.org Trash that GIO's g_file_trash
// fills: "$XDG_DATA_HOME/Trash", or the ".Trash-$UID" of the entry's own
// mount), so that what a player deletes can be brought back, by the client's
// undo or by the file manager.
//
// GIO writes the entry's info file first and then moves the entry into the
// Trash by one rename, so a kill at any moment leaves the entry whole in its
// place or whole in the Trash with its info file; at worst an info file
// without an entry stays behind (empty, with the temporary
// "<name>.trashinfo.XXXXXX" beside it, when the kill came while GIO wrote
// it), which file managers ignore and a later move passes by.
//
// A move costs the same whatever the Trash already holds: where GIO put the
// entry follows from its name, never from a listing of the Trash.
#include <string>
#include <vector>

namespace platform {

// An entry that went to the Trash: where it was, where it is now, and its
// info file.
struct TrashedEntry {
    std::string original;
    std::string trashed;
    std::string info;
};

enum class TrashMove {
    Moved,    // in the Trash; entry says where
    Missing,  // nothing at path
    NoTrash,  // its mount has no Trash that can take it: still in place
    Failed,   // still in place (no permission, ...)
};

// Moves path (a file, a folder with everything in it, or a link: the link
// itself) to the Trash.
TrashMove MoveToTrash(const std::string& path, TrashedEntry& entry);

// Puts entries back where they were, the last one first (a folder before
// what went from inside it). An entry never replaces anything: one whose old
// place holds something new, also something that came there a moment
// before, stays in the Trash and is listed in `occupied`; one that cannot be
// moved back (not in the Trash any more, its place unknown) is listed in
// `failed`.
struct RestoreResult {
    std::vector<std::string> restored;
    std::vector<std::string> occupied;
    std::vector<std::string> failed;
};
RestoreResult RestoreFromTrash(const std::vector<TrashedEntry>& entries);

// Files and folders at path and below it (a link counts as one file); 0
// when there is nothing.
size_t CountEntries(const std::string& path);

} // namespace platform
