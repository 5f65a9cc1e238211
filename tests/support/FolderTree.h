#pragma once
// What a folder holds, to compare before and after a kill or an unpacking.
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Every entry below a folder by its path relative to it: a file with its
// bytes, a folder as "/". Empty when the folder is not there; an entry
// "(read again)" when it changed while it was read.
using FolderTree = std::map<std::string, std::string>;
FolderTree TreeOf(const std::string& folder);

// The names the unpacking uses for itself (".quelora-…") anywhere below
// folder, read while the client may be removing them; "(read again)" among
// them when the folder changed while it was read.
std::vector<std::string> Leftovers(const std::string& folder);

} // namespace testsupport
