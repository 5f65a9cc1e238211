#pragma once
// Drives, as far as Linux has them: mounted file systems, their free space
// and their kind.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Drives {
public:
    // What the programs take for "the first fixed drive": the Wine prefix's
    // C: drive when there is a prefix, else the home folder; with a trailing "/".
    static std::string FirstFixed();

    // Mount points of the real file systems the user can write, in mount
    // order. Pseudo and memory file systems (proc, sysfs, tmpfs, cgroup, ...)
    // are left out; overlay counts as real, as it is the root of containers.
    static std::vector<std::string> List();
    // The same from the text of a mounts table.
    static std::vector<std::string> WritableMountPoints(std::string_view mountsText);

    // Bytes the user may still write on the file system that holds path (or
    // its nearest existing parent folder); nothing when it cannot be asked.
    static std::optional<uint64_t> FreeBytes(const std::string& path);

    // The file system of path in the names Windows gives them ("FAT32",
    // "exFAT", "NTFS"), else Linux's own ("ext4", ..., or the type number in
    // hexadecimal); empty when the file system cannot be asked.
    static std::string FileSystemName(const std::string& path);
    // The name for a statfs magic number.
    static std::string FileSystemNameForType(unsigned long type);
    // A FAT file system: no file may reach 4 GB there.
    static bool IsFat(const std::string& path);
};

} // namespace platform
