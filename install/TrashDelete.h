#pragma once
// The boxes around what an action's gate (install/FolderGate.h) moved to the
// desktop Trash, where the file manager lists it with its old place: the
// question before deleting for good what the Trash could not take, and the
// offer to undo the action, which restores exactly what that action moved.
#include <functional>
#include <string>
#include <vector>

#include "install/FolderGate.h"
#include "platform/Trash.h"

namespace install {

// A message box of the caller's window: the text, the type (1: one button,
// 2: two) and the two button texts; 1 for the first button, 2 for the
// second.
using AskFunc = std::function<unsigned(const std::wstring& text, int type, const std::wstring& first,
                                       const std::wstring& second)>;

// What the Trash could not take, deleted for good once the player agreed to
// the question that names it.
enum class ForGood { Deleted, Declined, Failed };
ForGood ConfirmDeleteForGood(const std::vector<std::string>& paths, const AskFunc& ask);

// Says what went to the Trash (note follows the count) and offers "撤销"
// for it; after an undo, says what could not come back.
enum class Undo { Kept, Undone, Partly };
Undo OfferUndo(const TrashOutcome& outcome, const std::wstring& note, const AskFunc& ask);

// The question before an install takes the places of the player's entries
// (names relative to folder), naming the first.
std::wstring ReplaceQuestion(const std::wstring& folder, const std::vector<std::wstring>& names);
// "已将3项移到回收站" and note after it.
std::wstring TrashedText(size_t count, const std::wstring& note = {});
// The question before deleting for good, naming the first entry and how many
// files and folders go.
std::wstring ForGoodQuestion(const std::vector<std::string>& paths);
// What an undo did, when it could not put everything back; empty when it
// could.
std::wstring RestoreProblemText(const platform::RestoreResult& result);

} // namespace install
