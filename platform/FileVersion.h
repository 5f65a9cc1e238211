#pragma once
// What tells one version of a file from another, for the caches that keep a
// file's parse while the file stays the same.
#include <optional>
#include <string>
#include <sys/stat.h>

namespace platform {

// A change by any writer that replaces the file gives a new inode; one made
// in place changes its size or its times.
struct FileVersion {
    dev_t dev;
    ino_t ino;
    off_t size;
    timespec mtime, ctime;
    bool operator==(const FileVersion& o) const;
};

FileVersion VersionOf(const struct stat& st);
std::optional<FileVersion> VersionOf(const std::string& path);

// Whether the file was changed so lately that another change in place,
// within the same step of the clock that stamps files and keeping the size,
// would leave its version looking the same: a parse of such a version must
// not be kept as that version.
bool ChangedLately(const FileVersion& version);

} // namespace platform
