#pragma once
// Unpacks a package so that its install folder never holds half of it: the
// archive goes into a staging folder beside the install folder (on the same
// file system), and only a complete unpacking is moved into place, file by
// file with rename, so that each file is either the old one or the new one
// whole. A failed or stopped unpacking leaves the install folder as it was.
//
// The staging folder is named after the item, so that what a killed process
// left there is cleared by the item's next unpacking.
#include <string>

#include "core/UnzipHelper.h"

class CStagedUnpack {
public:
    // target: the install folder (made when missing); stageId names the
    // staging folder (the item's id).
    CStagedUnpack(std::wstring target, const std::wstring& stageId);
    ~CStagedUnpack();  // removes the staging folder
    CStagedUnpack(const CStagedUnpack&) = delete;
    CStagedUnpack& operator=(const CStagedUnpack&) = delete;

    // The result of CUnzipHelper::Extract into the staging folder; 1 when
    // the install folder cannot be made.
    int Extract(const std::wstring& package, const char* password, CUnzipHelper::ProgressFunc progress,
                void* context);

    // Moves what was unpacked into the install folder: folders that exist
    // there are merged, files and links in the way replaced. False when
    // something could not be moved.
    bool MoveIntoPlace();

    const std::wstring& StagingFolder() const { return m_stage; }

private:
    bool MoveEntries(const std::string& from, const std::string& to);

    std::wstring m_target;
    std::wstring m_stage;
};
