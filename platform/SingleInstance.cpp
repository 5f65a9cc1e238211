#include "platform/SingleInstance.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/KnownFolders.h"

namespace platform {

std::string SingleInstance::RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) return runtime;

    // The temporary folder is shared by every user: use a folder of our own
    // in it, and only when it really is ours (not a link or a folder someone
    // else made).
    std::string folder = KnownFolders::TempRoot() + "/quelora-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return std::string();
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return std::string();
    return folder;
}

std::string SingleInstance::FileStem(std::string_view name) {
    std::string stem;
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '-' || c == '.';
        if (plain) {
            stem += ch;
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            stem += buf;
        }
    }
    if (stem.empty() || stem[0] == '.') return std::string(1, '_').append(stem);
    return stem;
}

SingleInstance::SingleInstance(std::string_view name) {
    std::string folder = RuntimeFolder();
    if (folder.empty()) {
        m_lastError = EACCES;
        return;
    }
    std::string stem = folder + "/" + FileStem(name);
    m_lockPath = stem + ".lock";
    m_socketPath = stem + ".sock";

    m_fd = ::open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        m_lastError = errno;
        return;
    }
    int rc;
    while ((rc = ::flock(m_fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        m_lastError = errno;
        m_alreadyExists = errno == EWOULDBLOCK;
        ::close(m_fd);
        m_fd = -1;
    }
}

SingleInstance::~SingleInstance() { Close(); }

void SingleInstance::Close() {
    if (m_fd < 0) return;
    ::close(m_fd);  // drops the lock; the file stays for the next start
    m_fd = -1;
}

} // namespace platform
