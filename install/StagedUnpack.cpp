#include "install/StagedUnpack.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/SystemHelpers.h"
#include "platform/SafePaths.h"
#include "platform/Text.h"

namespace {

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

// Another file system under the target (a link the user made): copied, then
// the staged copy removed.
bool CopyAcross(const std::string& from, const std::string& toFolder) {
    return CopyPathSilently(platform::FromUtf8(from), platform::FromUtf8(toFolder)) == 0 && platform::RemoveTree(from);
}

} // namespace

CStagedUnpack::CStagedUnpack(std::wstring target, const std::wstring& stageId) : m_target(std::move(target)) {
    const std::string name = WithoutTrailingSlash(platform::FileName(m_target));
    CreateDirectories(platform::FromUtf8(name));
    m_stage = platform::FromUtf8(RealParentOf(name) + "/.quelora-unpack-" + platform::ToUtf8(stageId));
    platform::RemoveTree(platform::FileName(m_stage));
}

CStagedUnpack::~CStagedUnpack() { platform::RemoveTree(platform::FileName(m_stage)); }

int CStagedUnpack::Extract(const std::wstring& package, const char* password, CUnzipHelper::ProgressFunc progress,
                           void* context) {
    if (!IsFolder(platform::FileName(m_target), true)) return CUnzipHelper::kCannotOpen;
    CUnzipHelper unzip;
    return unzip.Extract(package, m_stage, password, progress, context);
}

bool CStagedUnpack::MoveIntoPlace() {
    return MoveEntries(platform::FileName(m_stage), WithoutTrailingSlash(platform::FileName(m_target)));
}

bool CStagedUnpack::MoveEntries(const std::string& from, const std::string& to) {
    // The names first: entries leave the folder while it is being read.
    std::vector<std::string> names;
    DIR* dir = opendir(from.c_str());
    if (!dir) return false;
    while (dirent* e = readdir(dir))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(dir);
    bool ok = true;
    for (const std::string& name : names) {
        const std::string source = from + "/" + name;
        const std::string dest = to + "/" + name;
        const bool sourceIsFolder = IsFolder(source, false);
        // A folder the target already has (or links to) takes the entries in.
        if (sourceIsFolder && IsFolder(dest, true)) {
            ok = MoveEntries(source, dest) && ok;
            continue;
        }
        if (Exists(dest) && (sourceIsFolder || IsFolder(dest, false))) platform::RemoveTree(dest);
        if (std::rename(source.c_str(), dest.c_str()) == 0) continue;
        ok = errno == EXDEV && CopyAcross(source, to) && ok;
    }
    return ok;
}
