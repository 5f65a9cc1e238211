#include "install/TrashDelete.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <utility>

#include "platform/SafePaths.h"
#include "platform/Text.h"

namespace install {

namespace {

bool IsRealFolder(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

void Trash(const std::string& path, TrashOutcome& out) {
    platform::TrashedEntry entry;
    switch (platform::MoveToTrash(path, entry)) {
    case platform::TrashMove::Moved: out.moved.push_back(std::move(entry)); break;
    case platform::TrashMove::Missing: break;
    case platform::TrashMove::NoTrash: out.noTrash.push_back(platform::LexicalPath(path)); break;
    case platform::TrashMove::Failed: out.failed = true; break;
    }
}

// path, sparing keep: a folder that holds keep is walked into.
void TrashSparing(const std::string& path, const std::string& keep, TrashOutcome& out) {
    if (!keep.empty() && platform::EqualsNoCase(platform::FromFileName(path), platform::FromFileName(keep))) return;
    if (keep.empty() || !IsRealFolder(path) || !platform::IsStrictlyInside(path, keep)) {
        Trash(path, out);
        return;
    }
    for (const std::string& name : NamesIn(path)) TrashSparing(path + "/" + name, keep, out);
}

std::mutex& LastDeleteLock() {
    static std::mutex lock;
    return lock;
}
std::vector<platform::TrashedEntry>& LastDelete() {
    static std::vector<platform::TrashedEntry> last;
    return last;
}

} // namespace

void TrashBelow(const std::string& folder, const std::string& name, const std::string& keep, TrashOutcome& out) {
    const std::string path = platform::JoinInside(folder, name);
    if (path.empty() || !platform::IsUsableInstallFolder(folder)) return;
    // Every folder on the way is a real folder, never a link out.
    const std::string below = platform::RelativeBelow(folder, path);
    std::string walked = platform::LexicalPath(folder);
    for (size_t from = 0, slash; (slash = below.find('/', from)) != std::string::npos; from = slash + 1) {
        walked += '/';
        walked.append(below, from, slash - from);
        if (!IsRealFolder(walked)) return;
    }
    TrashSparing(path, keep.empty() ? keep : platform::LexicalPath(keep), out);
}

void TrashFolder(const std::string& folder, const std::string& keep, TrashOutcome& out) {
    if (!platform::IsUsableInstallFolder(folder)) {
        out.failed = true;
        return;
    }
    const std::string path = platform::LexicalPath(folder);
    TrashSparing(path, keep.empty() ? keep : platform::LexicalPath(keep), out);
    // Emptied around what it spared: the folder itself stays for that.
}

bool DeleteForGood(const std::vector<std::string>& paths) {
    bool all = true;
    for (const std::string& path : paths) all = platform::RemoveTree(path) && all;
    return all;
}

void RememberLastDelete(std::vector<platform::TrashedEntry> moved) {
    std::lock_guard<std::mutex> lock(LastDeleteLock());
    LastDelete() = std::move(moved);
}

std::vector<platform::TrashedEntry> TakeLastDelete() {
    std::lock_guard<std::mutex> lock(LastDeleteLock());
    return std::exchange(LastDelete(), {});
}

bool ConfirmDeleteForGood(const std::vector<std::string>& paths, const AskFunc& ask) {
    if (paths.empty()) return true;
    if (ask(ForGoodQuestion(paths), 2, L"确定删除", L"取消") != 1) return false;
    return DeleteForGood(paths);
}

bool OfferUndo(const std::vector<platform::TrashedEntry>& moved, const std::wstring& what, const AskFunc& ask) {
    if (moved.empty()) return false;
    RememberLastDelete(moved);
    if (ask(TrashedText(moved.size(), what), 2, L"确定", L"撤销") != 2) return false;
    const std::wstring problem = RestoreProblemText(platform::RestoreFromTrash(TakeLastDelete()));
    if (!problem.empty()) ask(problem, 1, L"确定", L"");
    return true;
}

std::wstring TrashedText(size_t count, const std::wstring& what) {
    return L"已将" + std::to_wstring(count) + L"个" + what + L"移到回收站";
}

std::wstring ForGoodQuestion(const std::vector<std::string>& paths) {
    size_t count = 0;
    for (const std::string& path : paths) count += platform::CountEntries(path);
    const std::wstring first = paths.empty() ? std::wstring() : platform::FromUtf8(paths.front());
    return L"【" + first + L"】所在的磁盘没有可用的回收站，将永久删除它等" + std::to_wstring(count) +
           L"个文件和文件夹，删除后无法恢复。确定删除吗？";
}

std::wstring RestoreProblemText(const platform::RestoreResult& result) {
    std::wstring text;
    if (!result.occupied.empty())
        text += L"【" + platform::FromUtf8(result.occupied.front()) + L"】等" +
                std::to_wstring(result.occupied.size()) + L"处已有新的文件，原来的仍留在回收站中。";
    if (!result.failed.empty())
        text += L"【" + platform::FromUtf8(result.failed.front()) + L"】等" + std::to_wstring(result.failed.size()) +
                L"项未能从回收站恢复。";
    return text;
}

} // namespace install
