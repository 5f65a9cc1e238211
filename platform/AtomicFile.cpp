/*
 * Writes a file's new content to a uniquely named sibling, flushes it and renames it over the
 * target; any failed step removes the sibling and reports the errno of that step. The mode-keeping
 * variant only chooses permission bits before handing over to the same routine. The cleanup
 * recognises leftovers by the same infix and suffix length the writer uses, so both must change
 * together.
 */
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr char kTempInfix[] = ".tmp-";
constexpr char kTempUnique[] = "XXXXXX";

// Reads errno, so callers must set or restore it just before.
bool Fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

} // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode, std::string* error) {
    if (path.empty()) {
        errno = EINVAL;
        return Fail(error, "empty path");
    }
    std::string temp = path + kTempInfix + kTempUnique;
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Fail(error, "cannot create a temporary file beside " + path);

    // mkostemp creates the file with mode 0600, hence the fchmod; fsync comes before the rename so
    // that the new name never points at unflushed data.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close and unlink may overwrite errno.
    int savedErrno = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    if (ok) savedErrno = errno;
    ::unlink(temp.c_str());
    errno = savedErrno;
    return Fail(error, "cannot write " + path);
}

bool ReplaceFileKeepingMode(const std::string& path, std::string_view bytes, mode_t newFileMode,
                            std::string* error) {
    struct stat st {};
    mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : newFileMode;
    return WriteFileAtomically(path, bytes, mode, error);
}

void RemoveLeftTemporaries(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string prefix = path.substr(slash == std::string::npos ? 0 : slash + 1) + kTempInfix;
    const size_t uniqueLength = sizeof kTempUnique - 1;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        // For "config.ini" the prefix has 15 characters, so only names of 21 qualify.
        if (name.size() != prefix.size() + uniqueLength || !name.starts_with(prefix)) continue;
        bool unique = true;
        for (char c : name.substr(prefix.size()))
            unique = unique && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
        if (unique) ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace platform
