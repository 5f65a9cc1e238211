#pragma once
// The version an add-on's ".toc" file declares. A version file is whatever a
// user or another program left in the add-on's folder, so it is read with
// care: only a regular file is opened, only its start is read, and any bytes
// give a version or none. Depends on the platform layer alone.
#include <string>

namespace install {

// On the first line that holds "## version:" (the key in any letter case,
// anywhere in the line), the digits and dots after the key, in their order;
// "" when no line holds it. Line ends may be LF or CR LF; a line may be of
// any length. Only the start of the file up to the version line is read, and
// at most its first MiB. False (and "") when the path names no regular file
// that can be opened: a FIFO or a device there is never opened for reading.
bool ReadTocFile(const std::wstring& tocPath, std::wstring& version);
// The same, "" for a file that cannot be read.
std::wstring ReadTocVersion(const std::wstring& tocPath);

} // namespace install
