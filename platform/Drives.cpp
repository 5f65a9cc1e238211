/*
 * Answers questions about mounted file systems by asking the kernel each time; nothing is cached
 * here. The list of drives comes from the mounts table, filtered by type, duplicates and write
 * access, while free space and file system names come from statvfs and statfs on a path. A failed
 * query gives an empty or negative result rather than an error.
 */
#include "platform/Drives.h"

#include <cstdio>
#include <fstream>
#include <linux/magic.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/KnownFolders.h"

namespace platform {

namespace {

constexpr unsigned long kExfatMagic = 0x2011BAB0;
constexpr unsigned long kNtfsMagic = 0x5346544E;   // ntfs
constexpr unsigned long kNtfs3Magic = 0x7366746E;  // ntfs3

// Types match whole: "fuse.portal" is dropped, but other FUSE types still count as real.
bool IsPseudoFileSystem(std::string_view type) {
    static const std::string_view kPseudo[] = {
        "proc",      "sysfs",     "devtmpfs", "devpts",     "tmpfs",      "ramfs",       "rootfs",
        "cgroup",    "cgroup2",   "securityfs", "debugfs",  "tracefs",    "pstore",      "bpf",
        "mqueue",    "hugetlbfs", "configfs", "fusectl",    "autofs",     "binfmt_misc", "efivarfs",
        "rpc_pipefs", "nsfs",     "selinuxfs", "squashfs",  "nfsd",       "fuse.gvfsd-fuse", "fuse.portal",
    };
    for (auto p : kPseudo)
        if (type == p) return true;
    return false;
}

// Mount tables write spaces, tabs, newlines and backslashes as \ooo.
std::string Unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A first digit of at most 3 keeps the value within one byte: "\040" gives 0*64 + 4*8 + 0
        // = 32, a space. Anything else passes through unchanged.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' &&
            s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string Drives::FirstFixed() {
    if (KnownFolders::HasWinePrefix()) {
        std::string c = KnownFolders::WinePrefix() + "/drive_c";
        // A prefix without drive_c falls through to the home folder.
        if (IsDirectory(c)) return c + "/";
    }
    std::string home = KnownFolders::Home();
    return home == "/" ? home : home + "/";
}

std::vector<std::string> Drives::WritableMountPoints(std::string_view mountsText) {
    std::vector<std::string> points;
    std::istringstream in{std::string(mountsText)};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string device, point, type;
        if (!(fields >> device >> point >> type) || IsPseudoFileSystem(type)) continue;
        // Unescaped only after the split, as a decoded space would have cut the mount point in
        // two.
        point = Unescape(point);
        // Something mounted over an existing mount point repeats it in the table; the first one
        // keeps its place.
        bool seen = false;
        for (const auto& p : points) seen = seen || p == point;
        if (seen || !IsDirectory(point) || ::access(point.c_str(), W_OK) != 0) continue;
        points.push_back(point);
    }
    return points;
}

std::vector<std::string> Drives::List() {
    std::ifstream in("/proc/self/mounts");
    std::stringstream text;
    // If the table cannot be opened, the text stays empty and so does the list.
    text << in.rdbuf();
    return WritableMountPoints(text.str());
}

std::optional<uint64_t> Drives::FreeBytes(const std::string& path) {
    std::string probe = path.empty() ? std::string(".") : path;
    struct statvfs st {};
    // Climbs one folder per failure, so a folder yet to be created still gets an answer:
    // "/mnt/a/b", "/mnt/a", "/mnt", then "/", where a failure ends the search.
    while (::statvfs(probe.c_str(), &st) != 0) {
        size_t slash = probe.find_last_of('/');
        if (probe == "/" || slash == std::string::npos) return std::nullopt;
        probe = slash == 0 ? "/" : probe.substr(0, slash);
    }
    // f_bavail leaves out blocks reserved for root and counts in units of f_frsize; widening both
    // first keeps the product from overflowing where they are 32-bit.
    return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

std::string Drives::FileSystemNameForType(unsigned long type) {
    switch (type) {
    case MSDOS_SUPER_MAGIC: return "FAT32";
    case kExfatMagic: return "exFAT";
    case kNtfsMagic:
    case kNtfs3Magic: return "NTFS";
    case EXT4_SUPER_MAGIC: return "ext4";  // also ext2 and ext3
    case BTRFS_SUPER_MAGIC: return "btrfs";
    case XFS_SUPER_MAGIC: return "xfs";
    case TMPFS_MAGIC: return "tmpfs";
    case OVERLAYFS_SUPER_MAGIC: return "overlay";
    case FUSE_SUPER_MAGIC: return "fuse";
    // An unlisted type stays distinguishable: 255 gives "0xff".
    default: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%lx", type);
        return buf;
    }
    }
}

std::string Drives::FileSystemName(const std::string& path) {
    struct statfs st {};
    if (::statfs(path.c_str(), &st) != 0) return std::string();
    return FileSystemNameForType(static_cast<unsigned long>(st.f_type));
}

bool Drives::IsFat(const std::string& path) {
    struct statfs st {};
    // False also when statfs fails, so it does not prove that another file system is there.
    return ::statfs(path.c_str(), &st) == 0 && static_cast<unsigned long>(st.f_type) == MSDOS_SUPER_MAGIC;
}

} // namespace platform
