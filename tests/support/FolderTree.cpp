/*
 * Walks a folder recursively, taking the iterator's errors as codes rather than exceptions, so a
 * folder that changes during the walk ends it early and leaves a marker in the result.
 */
#include "support/FolderTree.h"

#include <filesystem>

#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace testsupport {

FolderTree TreeOf(const std::string& folder) {
    FolderTree tree;
    // A missing folder gives an empty tree; the iterator's error would add the marker.
    if (!fs::is_directory(folder)) return tree;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        tree[fs::relative(it->path(), folder)] = it->is_directory() ? "/" : ReadFile(it->path());
    if (ec) tree["(read again)"] = ec.message();
    return tree;
}

std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind(".quelora-", 0) == 0) out.push_back(it->path());
    if (ec) out.push_back("(read again)");
    return out;
}

} // namespace testsupport
