/*
 * Clears entries out of an install folder, deleting outright what the action itself put there and
 * sending the rest to the Trash. Removals run through RemoveSparing, which splits a folder around
 * the path to keep. Replacing needs an order of calls: MakeWay before the new entry is placed,
 * Brought to mark it as the action's own, TakeBack if placing it failed. These calls share m_out
 * and m_brought, while Undo works from a recorded outcome alone.
 */
#include "install/FolderGate.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "install/WinePrefixes.h"
#include "platform/SafePaths.h"
#include "platform/Text.h"

namespace install {

namespace {

bool IsRealFolder(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A dangling link counts as existing, since it too occupies the name.
bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    ::closedir(dir);
    return names;
}

bool AtOrInside(const std::string& folder, const std::string& path) {
    return path == folder || platform::IsStrictlyInside(folder, path);
}

} // namespace

void CFolderGate::Trash(const std::string& path) {
    if (IsBrought(path)) {
        if (!platform::RemoveTree(path)) m_out.failed = true;
        return;
    }
    platform::TrashedEntry entry;
    switch (platform::MoveToTrash(path, entry)) {
    case platform::TrashMove::Moved: m_out.moved.push_back(std::move(entry)); break;
    // An entry already gone needs no record and is no failure.
    case platform::TrashMove::Missing: break;
    case platform::TrashMove::NoTrash: m_out.noTrash.push_back(platform::LexicalPath(path)); break;
    case platform::TrashMove::Failed: m_out.failed = true; break;
    }
}

// path, sparing keep: a folder that holds keep is walked into.
void CFolderGate::RemoveSparing(const std::string& path, const std::string& keep) {
    if (!keep.empty() && platform::EqualsNoCase(platform::FromUtf8(path), platform::FromUtf8(keep))) return;
    // With keep /g/AddOns/Foo, the folder /g/AddOns is walked and stays, while /g/AddOns/Bar goes
    // whole.
    if (keep.empty() || !IsRealFolder(path) || !platform::IsStrictlyInside(path, keep)) {
        Trash(path);
        return;
    }
    // The names are read in full before the first entry is moved, so removals do not disturb an
    // open listing.
    for (const std::string& name : NamesIn(path)) RemoveSparing(path + "/" + name, keep);
}

void CFolderGate::RemoveBelow(const std::string& folder, const std::string& name, const std::string& keep) {
    const std::string path = platform::JoinInside(folder, name);
    if (path.empty() || !platform::IsUsableInstallFolder(folder)) return;
    // Every folder on the way is a real folder, never a link out.
    const std::string below = platform::RelativeBelow(folder, path);
    std::string walked = platform::LexicalPath(folder);
    // For Interface/AddOns/Foo this checks Interface, then Interface/AddOns. The last part has no
    // slash after it and is not checked here.
    for (size_t from = 0, slash; (slash = below.find('/', from)) != std::string::npos; from = slash + 1) {
        walked += '/';
        walked.append(below, from, slash - from);
        if (!IsRealFolder(walked)) return;
    }
    // An empty keep means that nothing is spared, so it is passed on as it is.
    RemoveSparing(path, keep.empty() ? keep : platform::LexicalPath(keep));
}

void CFolderGate::RemoveFolder(const std::string& folder, const std::string& keep) {
    if (!platform::IsUsableInstallFolder(folder) || IsPrefixGuarded(folder)) {
        m_out.failed = true;
        return;
    }
    // Emptied around what it spared: the folder itself stays for that.
    RemoveSparing(platform::LexicalPath(folder), keep.empty() ? keep : platform::LexicalPath(keep));
}

// A move to the Trash is noted in both moved and replaced, the pair that TakeBack and Undo rely
// on. On false m_out is unchanged, so the caller has to act on the result.
bool CFolderGate::MakeWay(const std::string& path) {
    if (!Exists(path)) return true;
    if (IsBrought(path)) return platform::RemoveTree(path);
    platform::TrashedEntry entry;
    switch (platform::MoveToTrash(path, entry)) {
    case platform::TrashMove::Moved:
        m_out.moved.push_back(std::move(entry));
        m_out.replaced.push_back(platform::LexicalPath(path));
        return true;
    case platform::TrashMove::Missing: return true;
    case platform::TrashMove::NoTrash:
    case platform::TrashMove::Failed: break;
    }
    return false;
}

// Both lists are searched from the end, so the latest replacement of path is reverted. Without a
// record of one, nothing is touched.
void CFolderGate::TakeBack(const std::string& path) {
    const std::string lexical = platform::LexicalPath(path);
    for (size_t i = m_out.replaced.size(); i-- > 0;) {
        if (m_out.replaced[i] != lexical) continue;
        platform::RemoveTree(lexical);
        // The entry of the Trash that came from this place: the last one.
        for (size_t m = m_out.moved.size(); m-- > 0;) {
            if (platform::LexicalPath(m_out.moved[m].original) != lexical) continue;
            const platform::RestoreResult back = platform::RestoreFromTrash({m_out.moved[m]});
            // When the restore fails the record stays in moved, so the outcome still lists the
            // entry.
            if (!back.restored.empty()) m_out.moved.erase(m_out.moved.begin() + static_cast<std::ptrdiff_t>(m));
            break;
        }
        m_out.replaced.erase(m_out.replaced.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

void CFolderGate::Brought(const std::string& path) { m_brought.push_back(platform::LexicalPath(path)); }

bool CFolderGate::IsBrought(const std::string& path) const {
    const std::string lexical = platform::LexicalPath(path);
    for (const std::string& brought : m_brought)
        if (AtOrInside(brought, lexical)) return true;
    return false;
}

bool CFolderGate::DeleteForGood(const std::vector<std::string>& paths) {
    bool all = true;
    // RemoveTree stands before && so that one failure does not keep the remaining paths from being
    // tried.
    for (const std::string& path : paths) all = platform::RemoveTree(path) && all;
    return all;
}

platform::RestoreResult CFolderGate::Undo(const TrashOutcome& outcome) {
    // What the action brought in their places is its own: it goes for good.
    for (const std::string& path : outcome.replaced) platform::RemoveTree(path);
    return platform::RestoreFromTrash(outcome.moved);
}

} // namespace install
