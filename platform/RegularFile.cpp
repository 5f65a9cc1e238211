/*
 * Opens, reads and writes files through plain descriptors, retrying calls that a signal
 * interrupts. ReadRegularFile relies on the errno that OpenRegularFile leaves to tell a missing
 * file from an unreadable one.
 */
#include "platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int OpenRegularFile(const std::string& path) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    // It does nothing to reads of a regular file.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after close, which may itself change errno.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

ReadResult ReadRegularFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = OpenRegularFile(path);
    if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::NotReadable;
    char buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    // A read error midway discards what was gathered, so the caller never gets part of a file as
    // if it were whole.
    if (!ok) bytes.clear();
    return ok ? ReadResult::Read : ReadResult::NotReadable;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 counts as failure, since repeating it might never end.
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace platform
