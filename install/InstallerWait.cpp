/*
 * Deletes the private temporary folder, if one was made, along with its record.
 */
#include "install/InstallerWait.h"

#include "platform/SafePaths.h"

InstallerWait::~InstallerWait() {
    if (!tempFolder.empty()) platform::RemoveTree(tempFolder);
}
