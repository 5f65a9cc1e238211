#pragma once
// Replacing a file so that a reader, a crash or a full disk never leaves it
// half written: the new bytes go to a temporary file in the same folder, which
// is flushed and then renamed over the old one.
//
// A writer killed in the middle leaves its temporary file behind
// ("<file>.tmp-" and six characters). Only someone who knows that no writer of
// the file is at work can tell such a file from one being written: the holder
// of the file's FileLock, which removes them.
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

// The file gets exactly the given permission bits. False (and the old file
// untouched) when anything fails; the reason goes to *error when given.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode,
                         std::string* error = nullptr);

// The same, keeping the permission bits of the file it replaces; a new file
// gets newFileMode.
bool ReplaceFileKeepingMode(const std::string& path, std::string_view bytes, mode_t newFileMode,
                            std::string* error = nullptr);

// Removes the temporary files that writes of path left behind. Call it only
// while no other writer of path can be at work (under its FileLock).
void RemoveLeftTemporaries(const std::string& path);

} // namespace platform
