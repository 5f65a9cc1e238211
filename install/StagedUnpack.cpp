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
    return platform::FileName(install::SpelledOnDisk(platform::FromFileName(to), platform::FromFileName(name)));
}

// Another file system under the target (a link the user made): copied, then
// the staged copy removed.
bool CopyAcross(const std::string& from, const std::string& to) {
    return CopyPathSilently(platform::FromFileName(from), platform::FromFileName(to)) == 0 && platform::RemoveTree(from);
}

bool MoveOrCopy(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    return errno == EXDEV && CopyAcross(from, to);
}

// One folder's leftovers (see the header); the gate is held.
void RecoverFolder(const std::string& folder) {
    const std::string asidePrefix = CStagedUnpack::kAsidePrefix;
    for (const std::string& name : NamesIn(folder)) {
        const std::string path = folder + "/" + name;
        if (StartsWith(name, CStagedUnpack::kAsidePrefix) && name.size() > asidePrefix.size()) {
            // The add-on is missing only when the kill came between setting
            // the old folder aside and moving the new one in: the old one,
            // whole, goes back.
            const std::string addOn = folder + "/" + name.substr(asidePrefix.size());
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
    CreateDirectories(platform::FromFileName(name));
    m_stage = platform::FromFileName(RealParentOf(name) + "/" + kStagePrefix + platform::ToUtf8(stageId));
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

bool CStagedUnpack::MoveIntoPlace() {
    if (m_stage.empty()) return false;
    const std::string from = platform::FileName(m_stage);
    const std::string to = WithoutTrailingSlash(platform::FileName(m_target));
    if (FileMeetsFolder(from, to)) return false;
    m_moved.clear();
    return MoveEntries(from, to, "");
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
    for (const std::string& name : NamesIn(from)) {
        const std::string source = from + "/" + name;
        const std::string dest = to + "/" + OnDisk(to, name);
        if (!IsFolder(source, false)) {
            if (IsFolder(dest, true)) return true;
        } else if (!IsAddOnsFolder(to) && IsFolder(dest, true) && FileMeetsFolder(source, dest)) {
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

void CStagedUnpack::Moved(const std::string& to, const std::string& relative) {
    const size_t slash = relative.rfind('/');
    const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    const std::string path = to + "/" + name;
    if (IsSharedName(name) && IsFolder(path, false)) {
        for (const std::string& inside : NamesIn(path)) Moved(path, relative + "/" + inside);
        return;
    }
    m_moved.push_back(platform::FromFileName(relative));
}

bool CStagedUnpack::MoveEntries(const std::string& from, const std::string& to, const std::string& relative) {
    bool ok = true;
    for (const std::string& name : NamesIn(from)) {
        const std::string source = from + "/" + name;
        const std::string onDisk = OnDisk(to, name);
        const std::string dest = to + "/" + onDisk;
        const std::string below = relative.empty() ? onDisk : relative + "/" + onDisk;
        const bool sourceIsFolder = IsFolder(source, false);
        if (sourceIsFolder && IsAddOnsFolder(to)) {
            const bool swapped = SwapIn(source, to, onDisk);
            if (swapped) Moved(to, below);
            ok = swapped && ok;
            continue;
        }
        // A folder the target already has (or links to) takes the entries in.
        if (sourceIsFolder && IsFolder(dest, true)) {
            ok = MoveEntries(source, dest, below) && ok;
            continue;
        }
        // A folder that came meanwhile is never replaced by a file.
        if (!sourceIsFolder && IsFolder(dest, true)) {
            ok = false;
            continue;
        }
        // A file or a link where the package brings a folder makes way for it.
        if (sourceIsFolder && Exists(dest)) platform::RemoveTree(dest);
        const bool moved = MoveOrCopy(source, dest);
        if (moved) Moved(to, below);
        ok = moved && ok;
    }
    return ok;
}

// The new add-on folder goes beside the old one, the old one aside, the new
// one in, and the old one away: at every moment the add-on's name holds the
// old folder or the new one whole, or (between the two renames) nothing,
// with the old folder whole under its aside name for the recovery.
bool CStagedUnpack::SwapIn(const std::string& source, const std::string& folder, const std::string& name) {
    std::unique_lock<std::mutex> lock = EnterUnpacking();
    const std::string addOn = folder + "/" + name;
    const std::string aside = folder + "/" + kAsidePrefix + name;
    const std::string fresh = folder + "/" + kNewPrefix + name;
    // What an earlier swap of this add-on left, mended first.
    if (Exists(aside)) {
        if (Exists(addOn) || std::rename(aside.c_str(), addOn.c_str()) != 0) platform::RemoveTree(aside);
    }
    platform::RemoveTree(fresh);
    if (!MoveOrCopy(source, fresh)) {
        platform::RemoveTree(fresh);
        return false;
    }
    const bool hadOld = Exists(addOn);
    if (hadOld && std::rename(addOn.c_str(), aside.c_str()) != 0) {
        platform::RemoveTree(fresh);
        return false;
    }
    if (std::rename(fresh.c_str(), addOn.c_str()) != 0) {
        if (hadOld) std::rename(aside.c_str(), addOn.c_str());
        platform::RemoveTree(fresh);
        return false;
    }
    if (hadOld) platform::RemoveTree(aside);
    return true;
}
