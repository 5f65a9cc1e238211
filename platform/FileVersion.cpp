#include "platform/FileVersion.h"

#include <time.h>

namespace platform {

namespace {

bool Same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

} // namespace

bool FileVersion::operator==(const FileVersion& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && Same(mtime, o.mtime) && Same(ctime, o.ctime);
}

FileVersion VersionOf(const struct stat& st) { return FileVersion{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }

std::optional<FileVersion> VersionOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return VersionOf(st);
}

bool ChangedLately(const FileVersion& version) {
    // The kernel's clock for file times moves in steps of a few
    // milliseconds; well past one step, any later change shows.
    constexpr long long kStepNs = 50'000'000;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return (now.tv_sec - version.mtime.tv_sec) * 1'000'000'000LL + (now.tv_nsec - version.mtime.tv_nsec) <= kStepNs;
}

} // namespace platform
