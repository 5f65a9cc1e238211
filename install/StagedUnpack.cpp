#include "install/StagedUnpack.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/SystemHelpers.h"
#include "install/FolderGate.h"
#include "install/FolderHelpers.h"
#include "platform/SafePaths.h"
#include "platform/Text.h"

namespace {

// Swaps, staging folders and the recovery at start exclude each other: a
// recovery must never take a folder that an unpacking is filling or
// swapping, and two swaps of one add-on must not share its aside name.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool recovering = false;
};

Gate& TheGate() {
    static Gate gate;
    return gate;
}

std::unique_lock<std::mutex> EnterUnpacking() {
    Gate& gate = TheGate();
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.cv.wait(lock, [&] { return !gate.recovering; });
    return lock;
}

const char* const kNewPrefix = ".quelora-unpack-new-";

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The folder that really holds the target (a link to it resolved), so that
// the staging folder is on the target's own file system.
std::string RealParentOf(const std::string& target) {
    char resolved[PATH_MAX];
    std::string real = realpath(target.c_str(), resolved) ? resolved : target;
    size_t slash = real.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : real.substr(0, slash);
}

bool IsFolder(const std::string& path, bool followLink) {
    struct stat st;
    int r = followLink ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
    return r == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* e = readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(dir);
    return names;
}

// The name under which the game knows the entry in `to`: an add-on folder
// "damagemeter" takes the files of "DamageMeter", as the game matches names
// without regard to letter case.
std::string OnDisk(const std::string& to, const std::string& name) {
    return platform::ToUtf8(install::SpelledOnDisk(platform::FromUtf8(to), platform::FromUtf8(name)));
}

// Another file system under the target (a link the user made): copied, then
// the staged copy removed.
bool CopyAcross(const std::string& from, const std::string& to) {
    return CopyPathSilently(platform::FromUtf8(from), platform::FromUtf8(to)) == 0 && platform::RemoveTree(from);
}

bool MoveOrCopy(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    return errno == EXDEV && CopyAcross(from, to);
}

// An entry of a staged folder and the place it takes in the install folder.
struct StagedEntry {
    std::string source;  // in the staging folder
    std::string onDisk;  // its name there, as the install folder spells it
    std::string dest;    // its place in the install folder
    std::string below;   // that place relative to the install folder
    bool isFolder = false;
};

// The entries of the staged folder from, whose place is the folder to
// (relative below the install folder).
std::vector<StagedEntry> StagedEntries(const std::string& from, const std::string& to, const std::string& relative) {
    std::vector<StagedEntry> entries;
    for (const std::string& name : NamesIn(from)) {
        StagedEntry entry;
        entry.source = from + "/" + name;
        entry.onDisk = OnDisk(to, name);
        entry.dest = to + "/" + entry.onDisk;
        entry.below = relative.empty() ? entry.onDisk : relative + "/" + entry.onDisk;
        entry.isFolder = IsFolder(entry.source, false);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// One folder's leftovers (see the header); the gate is held.
void RecoverFolder(const std::string& folder) {
    const std::string asidePrefix = CStagedUnpack::kAsidePrefix;
    const bool addOns = CStagedUnpack::IsAddOnsFolder(folder);
    for (const std::string& name : NamesIn(folder)) {
        const std::string path = folder + "/" + name;
        if (StartsWith(name, CStagedUnpack::kAsidePrefix) && name.size() > asidePrefix.size()) {
            // An earlier version set the old add-on aside during its swap:
            // it goes back when the kill came before the new one was in.
            const std::string addOn = folder + "/" + name.substr(asidePrefix.size());
            if (!Exists(addOn) && std::rename(path.c_str(), addOn.c_str()) == 0) continue;
            platform::RemoveTree(path);
        } else if (addOns && StartsWith(name, kNewPrefix) && name.size() > std::strlen(kNewPrefix) &&
                   IsFolder(path, false)) {
            // The new add-on is whole beside its place before the old one
            // goes to the Trash: with its place empty, the kill came between
            // the two, and the swap is finished.
            const std::string addOn = folder + "/" + name.substr(std::strlen(kNewPrefix));
            if (!Exists(addOn) && std::rename(path.c_str(), addOn.c_str()) == 0) continue;
            platform::RemoveTree(path);
        } else if (StartsWith(name, CStagedUnpack::kStagePrefix) && IsFolder(path, false)) {
            platform::RemoveTree(path);
        }
    }
}

} // namespace

CStagedUnpack::CStagedUnpack(std::wstring target, const std::wstring& stageId) : m_target(std::move(target)) {
    const std::string name = WithoutTrailingSlash(platform::FileName(m_target));
    // Nothing is made, and nothing unpacked, where no install may go.
    if (name.empty() || platform::IsProtectedFolder(name)) return;
    CreateDirectories(platform::FromUtf8(name));
    m_stage = platform::FromUtf8(RealParentOf(name) + "/" + kStagePrefix + platform::ToUtf8(stageId));
    std::unique_lock<std::mutex> lock = EnterUnpacking();
    platform::RemoveTree(platform::FileName(m_stage));
}

CStagedUnpack::~CStagedUnpack() {
    if (!m_stage.empty()) platform::RemoveTree(platform::FileName(m_stage));
}

int CStagedUnpack::Extract(const std::wstring& package, const char* password, CUnzipHelper::ProgressFunc progress,
                           void* context) {
    if (m_stage.empty() || !IsFolder(platform::FileName(m_target), true)) return CUnzipHelper::kCannotOpen;
    CUnzipHelper unzip;
    return unzip.Extract(package, m_stage, password, progress, context);
}

bool CStagedUnpack::MoveIntoPlace(install::CFolderGate& gate) {
    if (m_stage.empty()) return false;
    const std::string from = platform::FileName(m_stage);
    const std::string to = WithoutTrailingSlash(platform::FileName(m_target));
    if (FileMeetsFolder(from, to)) return false;
    m_moved.clear();
    return MoveEntries(from, to, "", gate);
}

std::vector<std::wstring> CStagedUnpack::WouldReplace() const {
    std::vector<std::wstring> found;
    if (!m_stage.empty())
        Replaced(platform::FileName(m_stage), WithoutTrailingSlash(platform::FileName(m_target)), "", found);
    return found;
}

// What MoveEntries would replace, by the same rules.
void CStagedUnpack::Replaced(const std::string& from, const std::string& to, const std::string& relative,
                             std::vector<std::wstring>& found) const {
    for (const StagedEntry& e : StagedEntries(from, to, relative)) {
        if (e.isFolder && !IsAddOnsFolder(to) && IsFolder(e.dest, true)) Replaced(e.source, e.dest, e.below, found);
        else if (Exists(e.dest)) found.push_back(platform::FromUtf8(e.below));
    }
}

bool CStagedUnpack::IsAddOnsFolder(const std::string& folder) {
    const std::string path = WithoutTrailingSlash(folder);
    const size_t last = path.rfind('/');
    if (last == std::string::npos || last == 0 || strcasecmp(path.c_str() + last + 1, "addons") != 0) return false;
    const size_t before = path.rfind('/', last - 1);
    const std::string parent = path.substr(before == std::string::npos ? 0 : before + 1,
                                           before == std::string::npos ? last : last - before - 1);
    return strcasecmp(parent.c_str(), "interface") == 0;
}

void CStagedUnpack::HoldUntilRecovered() {
    std::lock_guard<std::mutex> lock(TheGate().mutex);
    TheGate().recovering = true;
}

void CStagedUnpack::RecoverFolders(const std::vector<std::string>& folders) {
    Gate& gate = TheGate();
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        for (const std::string& folder : folders) RecoverFolder(WithoutTrailingSlash(folder));
        gate.recovering = false;
    }
    gate.cv.notify_all();
}

// Whether a file of the staged tree would land where the install folder has
// a folder. Add-on folders are swapped whole, so nothing inside them meets
// anything.
bool CStagedUnpack::FileMeetsFolder(const std::string& from, const std::string& to) const {
    for (const StagedEntry& e : StagedEntries(from, to, "")) {
        if (!e.isFolder) {
            if (IsFolder(e.dest, true)) return true;
        } else if (!IsAddOnsFolder(to) && IsFolder(e.dest, true) && FileMeetsFolder(e.source, e.dest)) {
            return true;
        }
    }
    return false;
}

// A name the game and every add-on share: never recorded as one item's.
static bool IsSharedName(const std::string& name) {
    for (const char* shared : {"interface", "addons", "wtf", "account", "data", "fonts", "savedvariables"})
        if (strcasecmp(name.c_str(), shared) == 0) return true;
    return false;
}

void CStagedUnpack::Moved(const std::string& to, const std::string& relative, install::CFolderGate& gate) {
    const size_t slash = relative.rfind('/');
    const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    const std::string path = to + "/" + name;
    if (IsSharedName(name) && IsFolder(path, false)) {
        for (const std::string& inside : NamesIn(path)) Moved(path, relative + "/" + inside, gate);
        return;
    }
    gate.Brought(path);
    m_moved.push_back(platform::FromUtf8(relative));
}

bool CStagedUnpack::MoveEntries(const std::string& from, const std::string& to, const std::string& relative,
                                install::CFolderGate& gate) {
    bool ok = true;
    for (const StagedEntry& e : StagedEntries(from, to, relative)) {
        if (e.isFolder && IsAddOnsFolder(to)) {
            const bool swapped = SwapIn(e.source, to, e.onDisk, gate);
            if (swapped) Moved(to, e.below, gate);
            ok = swapped && ok;
            continue;
        }
        // A folder the target already has (or links to) takes the entries in.
        if (e.isFolder && IsFolder(e.dest, true)) {
            ok = MoveEntries(e.source, e.dest, e.below, gate) && ok;
            continue;
        }
        // A folder that came meanwhile is never replaced by a file.
        if (!e.isFolder && IsFolder(e.dest, true)) {
            ok = false;
            continue;
        }
        // What is in the way (a file, or a link where the package brings a
        // folder) goes through the gate; it stays when it cannot go.
        if (!gate.MakeWay(e.dest)) {
            ok = false;
            continue;
        }
        const bool moved = MoveOrCopy(e.source, e.dest);
        if (moved) Moved(to, e.below, gate);
        else gate.TakeBack(e.dest);
        ok = moved && ok;
    }
    return ok;
}

// The new add-on folder is built whole beside the old one, then the old one
// goes through the gate (to the Trash, whole, with the player's files in
// it) and the new one takes its place by one rename. A kill between the two
// leaves the new one whole beside an empty place, which the recovery at the
// next start moves in; the old one is in the Trash with its place.
bool CStagedUnpack::SwapIn(const std::string& source, const std::string& folder, const std::string& name,
                           install::CFolderGate& gate) {
    std::unique_lock<std::mutex> lock = EnterUnpacking();
    const std::string addOn = folder + "/" + name;
    const std::string fresh = folder + "/" + kNewPrefix + name;
    platform::RemoveTree(fresh);
    if (!MoveOrCopy(source, fresh)) {
        platform::RemoveTree(fresh);
        return false;
    }
    if (!gate.MakeWay(addOn)) {
        platform::RemoveTree(fresh);
        return false;
    }
    if (std::rename(fresh.c_str(), addOn.c_str()) != 0) {
        // The old folder comes back from the Trash.
        gate.TakeBack(addOn);
        platform::RemoveTree(fresh);
        return false;
    }
    return true;
}
