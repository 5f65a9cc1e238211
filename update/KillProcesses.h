#pragma once
// Ending the clients of one install before its programs are replaced.
#include <string>

// Ends every process of the user whose program is the file at program, or
// was that program of the same install before a newer version replaced it
// (SIGTERM, then SIGKILL for those still there after a grace period): the
// clients of one install, never those of another install or another user.
// False when the list of processes cannot be read.
bool KillProcessesByName(const std::string& program);
