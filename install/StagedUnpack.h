#pragma once
// Unpacks a package so that its install folder never holds half of it: the
// archive goes into a staging folder beside the install folder (on the same
// file system), and only a complete unpacking moves into place.
//
// Moving into place merges the staged tree into the install folder, except
// for add-on folders (the folders directly below "Interface/AddOns"): each
// of those is built whole beside the old one and swapped in by rename, so
// that the game always finds an add-on wholly old or wholly new. Whatever
// the move replaces (an add-on folder, a file) goes through the action's
// gate (install/FolderGate.h): to the Trash, or it stays and that entry
// fails. A file of the package never takes the place of a folder (or a link
// to one) on disk: such a package is refused before anything moves.
//
// A kill can leave these folders behind, all with names of their own:
// staging folders (".quelora-unpack-<id>" beside an install folder), which
// go; a new add-on folder beside its place (".quelora-unpack-new-<add-on>"),
// which moves in when the place is empty (the kill came after the old one
// went to the Trash) and goes otherwise; and an add-on folder that an
// earlier version set aside during its swap (".quelora-aside-<add-on>"),
// which goes back in place when the add-on folder is missing and goes
// otherwise. RecoverFolder does that; the client runs it over the folders
// it knows at its start (install/StagedUnpackRecovery.h) before any
// unpacking begins.
#include <string>
#include <vector>

#include "core/UnzipHelper.h"

namespace install {
class CFolderGate;
}

class CStagedUnpack {
public:
    static constexpr const char* kStagePrefix = ".quelora-unpack-";
    static constexpr const char* kAsidePrefix = ".quelora-aside-";

    // target: the install folder (made when missing); stageId names the
    // staging folder (the item's id).
    CStagedUnpack(std::wstring target, const std::wstring& stageId);
    ~CStagedUnpack();  // removes the staging folder
    CStagedUnpack(const CStagedUnpack&) = delete;
    CStagedUnpack& operator=(const CStagedUnpack&) = delete;

    // The result of CUnzipHelper::Extract into the staging folder; 1 when
    // the install folder cannot be made or is one that nothing may be
    // installed into (the root, the home folder, a Wine drive: see
    // platform::IsProtectedFolder).
    int Extract(const std::wstring& package, const char* password, CUnzipHelper::ProgressFunc progress,
                void* context);

    // Moves what was unpacked into the install folder: add-on folders are
    // swapped whole, other folders that exist there are merged, files and
    // links in the way replaced, each replaced one through gate. False, with
    // nothing moved, when a file of the package meets a folder of the same
    // name (in any letter case); false when something could not be moved.
    bool MoveIntoPlace(install::CFolderGate& gate);

    // What MoveIntoPlace would replace, relative to the install folder: the
    // add-on folders and the files on disk named like the package's.
    std::vector<std::wstring> WouldReplace() const;

    const std::wstring& StagingFolder() const { return m_stage; }

    // What MoveIntoPlace moved in, relative to the install folder: the
    // entries the package brought whole (a file, a folder that was not there,
    // an add-on folder swapped in), not the folders that were there and took
    // its entries in. A shared game folder ("Interface", "AddOns", "WTF", ...)
    // that came whole stands for its entries instead: add-ons of the player's
    // own may join it later.
    const std::vector<std::wstring>& MovedEntries() const { return m_moved; }

    // Whether folder is an AddOns folder of the game ("…/Interface/AddOns",
    // in any letter case), whose folders are swapped whole.
    static bool IsAddOnsFolder(const std::string& folder);

    // Mends what killed unpackings left directly inside each folder (see
    // above); nothing else there is touched. Waits for unpackings that are
    // moving files, and holds back new ones until it is done.
    static void RecoverFolders(const std::vector<std::string>& folders);
    // Holds back every unpacking until RecoverFolders has run (called on the
    // starting thread, before the recovery's own thread exists).
    static void HoldUntilRecovered();

private:
    bool FileMeetsFolder(const std::string& from, const std::string& to) const;
    bool MoveEntries(const std::string& from, const std::string& to, const std::string& relative,
                     install::CFolderGate& gate);
    void Moved(const std::string& to, const std::string& relative, install::CFolderGate& gate);
    void Replaced(const std::string& from, const std::string& to, const std::string& relative,
                  std::vector<std::wstring>& found) const;
    static bool SwapIn(const std::string& source, const std::string& folder, const std::string& name,
                       install::CFolderGate& gate);

    std::wstring m_target;
    std::wstring m_stage;
    std::vector<std::wstring> m_moved;
};
