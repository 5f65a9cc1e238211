#pragma once
// The one way by which anything inside a game's folders is removed or
// replaced: uninstalls, deletes, a pack's "clear first", an add-on swapped
// in by an install or update, files of a package moved in over the ones on
// disk. One gate serves one action (one install, one uninstall, one pack):
// what it removes or replaces that this action did not bring itself goes to
// the desktop Trash (platform/Trash.h) and into the action's own outcome,
// which is what its "撤销" restores. What the action brought may go again
// outright. The client's own staging folders and partial downloads are not
// the player's and never pass here.
//
// Where an entry's mount has no Trash that can take it, a removal leaves it
// in place (listed in noTrash, for the question before deleting it for good)
// and a replacement does not happen (the action fails there, the old entry
// stays).
//
// Names from elsewhere reach only below their folder, as for deleting
// (install/DeletionList.h): a link anywhere on the way makes a name name
// nothing.
#include <string>
#include <vector>

#include "platform/Trash.h"

namespace install {

// What one action did through its gate.
struct TrashOutcome {
    std::vector<platform::TrashedEntry> moved;  // in the Trash
    // Where the action put an entry of its own in the place of a moved one:
    // an undo clears these before the old ones come back.
    std::vector<std::string> replaced;
    std::vector<std::string> noTrash;  // still in place: no usable Trash there
    bool failed = false;               // something stayed for another reason
};

class CFolderGate {
public:
    // Removes what the safe relative name names below folder. An entry that
    // holds keep (a full path) is not taken whole: its other entries go one
    // by one, and keep stays.
    void RemoveBelow(const std::string& folder, const std::string& name, const std::string& keep);

    // The whole folder, as one entry, or entry by entry when it holds keep
    // (the folder then stays with keep in it). Refused (failed) for a folder
    // that no install may own: "/", the home folder, a Wine prefix or one
    // of its drives, or a folder holding one of them.
    void RemoveFolder(const std::string& folder, const std::string& keep);

    // Frees path for an entry this action brings: what is there goes to the
    // Trash, or outright when this action brought it. False, with the old
    // entry in place, when it could not go.
    bool MakeWay(const std::string& path);

    // path (and everything below it) came with this action.
    void Brought(const std::string& path);

    // The entry that MakeWay sent from path to the Trash comes back, when
    // what was to take its place could not: what is at path now (a part of
    // it) goes first.
    void TakeBack(const std::string& path);

    const TrashOutcome& Outcome() const { return m_out; }
    TrashOutcome Take() { return std::move(m_out); }

    // Deletes for good what the Trash could not take, once the player agreed.
    // True when all went.
    static bool DeleteForGood(const std::vector<std::string>& paths);

    // Undoes an action: what it put in the places of moved entries goes, and
    // the moved entries come back (install/TrashDelete.h says which could
    // not).
    static platform::RestoreResult Undo(const TrashOutcome& outcome);

private:
    bool IsBrought(const std::string& path) const;
    void Trash(const std::string& path);
    void RemoveSparing(const std::string& path, const std::string& keep);

    TrashOutcome m_out;
    std::vector<std::string> m_brought;
};

} // namespace install
