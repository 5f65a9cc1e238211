#pragma once
// Deleting a player's files: plugins, game folders, local add-ons and what a
// pack's "clear first" clears go to the desktop Trash (platform/Trash.h),
// where the file manager lists them with their old place, and the last such
// delete can be undone. Where an entry's mount has no Trash that can take it,
// the entry stays in place and the caller asks once before deleting those
// for good. The client's own staging folders and partial files are not the
// player's: those are removed outright elsewhere.
//
// Names from elsewhere reach only below their folder, as for deleting
// (install/DeletionList.h): a link anywhere on the way makes a name name
// nothing.
#include <functional>
#include <string>
#include <vector>

#include "platform/Trash.h"

namespace install {

// What one delete did.
struct TrashOutcome {
    std::vector<platform::TrashedEntry> moved;  // in the Trash
    std::vector<std::string> noTrash;           // still in place: no usable Trash there
    bool failed = false;                        // something stayed for another reason
};

// Moves what the safe relative name names below folder to the Trash. An
// entry that holds keep (a full path) is not taken whole: its other entries
// go one by one, and keep stays.
void TrashBelow(const std::string& folder, const std::string& name, const std::string& keep, TrashOutcome& out);

// The whole folder to the Trash, as one entry, or entry by entry when it
// holds keep (the folder then stays with keep in it).
void TrashFolder(const std::string& folder, const std::string& keep, TrashOutcome& out);

// Deletes for good what the Trash could not take. True when all went.
bool DeleteForGood(const std::vector<std::string>& paths);

// The last delete, kept for "撤销"; a new delete replaces it.
void RememberLastDelete(std::vector<platform::TrashedEntry> moved);
std::vector<platform::TrashedEntry> TakeLastDelete();

// A message box of the caller's window: the text, the type (1: one button,
// 2: two) and the two button texts; 1 for the first button, 2 for the
// second.
using AskFunc = std::function<unsigned(const std::wstring& text, int type, const std::wstring& first,
                                       const std::wstring& second)>;

// What the Trash could not take, deleted for good once the player agreed to
// the question that names it; true when nothing of it is left (also when
// there was nothing).
bool ConfirmDeleteForGood(const std::vector<std::string>& paths, const AskFunc& ask);

// Says what went to the Trash and offers "撤销" for it; after an undo, says
// what could not come back. True when the player undid it.
bool OfferUndo(const std::vector<platform::TrashedEntry>& moved, const std::wstring& what, const AskFunc& ask);

// "已将3个插件移到回收站" (what: "插件", "文件", ...).
std::wstring TrashedText(size_t count, const std::wstring& what);
// The question before deleting for good, naming the first entry and how many
// files and folders go.
std::wstring ForGoodQuestion(const std::vector<std::string>& paths);
// What an undo did, when it could not put everything back; empty when it
// could.
std::wstring RestoreProblemText(const platform::RestoreResult& result);

} // namespace install
