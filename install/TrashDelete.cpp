/*
 * Puts message boxes around deletes and undos and builds the texts they show. The two functions
 * that act take the box as a callback and return at once, without asking, when there is nothing to
 * act on; CFolderGate does the deleting and restoring. The text builders change nothing on disk,
 * though the question before a final delete counts entries there.
 */
#include "install/TrashDelete.h"

#include "platform/Text.h"

namespace install {

ForGood ConfirmDeleteForGood(const std::vector<std::string>& paths, const AskFunc& ask) {
    if (paths.empty()) return ForGood::Deleted;
    // Only an answer of 1 deletes; any other value leaves the files where they are.
    if (ask(ForGoodQuestion(paths), 2, L"确定删除", L"取消") != 1) return ForGood::Declined;
    return CFolderGate::DeleteForGood(paths) ? ForGood::Deleted : ForGood::Failed;
}

Undo OfferUndo(const TrashOutcome& outcome, const std::wstring& note, const AskFunc& ask) {
    if (outcome.moved.empty()) return Undo::Kept;
    if (ask(TrashedText(outcome.moved.size(), note), 2, L"确定", L"撤销") != 2) return Undo::Kept;
    // An empty problem text is the sign that everything came back, so RestoreProblemText must
    // return one exactly when nothing was occupied or failed.
    const std::wstring problem = RestoreProblemText(CFolderGate::Undo(outcome));
    if (problem.empty()) return Undo::Undone;
    ask(problem, 1, L"确定", L"");
    return Undo::Partly;
}

std::wstring ReplaceQuestion(const std::wstring& folder, const std::vector<std::wstring>& names) {
    // Trailing slashes go so that the joined path has just one: "/games/wow//" and "a.toc" give
    // "/games/wow/a.toc".
    std::wstring first = folder;
    while (first.size() > 1 && first.back() == L'/') first.pop_back();
    if (!names.empty()) first += L"/" + names.front();
    const std::wstring more = names.size() > 1 ? L"等" + std::to_wstring(names.size()) + L"项" : L"";
    return L"【" + first + L"】" + more + L"将被替换，原来的会移到回收站。是否继续安装？";
}

std::wstring TrashedText(size_t count, const std::wstring& note) {
    return L"已将" + std::to_wstring(count) + L"项移到回收站" + note;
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
