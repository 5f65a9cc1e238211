#include "platform/SingleInstance.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <thread>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/KnownFolders.h"
#include "platform/ShowRequestListener.h"

namespace platform {

namespace {

// The folder of the user's lock files in the temporary folder.
std::string OwnTempFolder() { return KnownFolders::TempRoot() + "/quelora-" + std::to_string(::getuid()); }

} // namespace

std::string SingleInstance::RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) return runtime;

    // The temporary folder is shared by every user: use a folder of our own
    // in it, and only when it really is ours (not a link or a folder someone
    // else made).
    std::string folder = OwnTempFolder();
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

    TryLock();
}

bool SingleInstance::TryLock() {
    if (m_fd >= 0) return true;
    for (;;) {
        m_fd = ::open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            m_lastError = errno;
            m_alreadyExists = false;
            return false;
        }
        int rc;
        while ((rc = ::flock(m_fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            m_lastError = errno;
            m_alreadyExists = errno == EWOULDBLOCK;
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
        // Locked a file that its holder removed meanwhile: that lock guards
        // nothing any more.
        struct stat locked {}, current {};
        if (::fstat(m_fd, &locked) == 0 && ::lstat(m_lockPath.c_str(), &current) == 0 &&
            locked.st_dev == current.st_dev && locked.st_ino == current.st_ino)
            break;
        ::close(m_fd);
        m_fd = -1;
    }
    m_lastError = 0;
    m_alreadyExists = false;
    return true;
}

SingleInstance::Claim SingleInstance::ClaimOrShow(std::chrono::milliseconds patience) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + patience;
    // Between two tries: long enough not to spin, short enough that a client
    // that just began listening (or just ended) is found at once.
    constexpr auto kPause = std::chrono::milliseconds(50);
    for (;;) {
        if (Held()) return Claim::Run;
        if (!m_alreadyExists) {
            // No lock to be had at all: the running client, if any, decides.
            return ShowRequestListener::SendShowRequest(m_socketPath) ? Claim::Shown : Claim::Run;
        }
        // A holder that is busy answers once it is free again: wait for its
        // answer as long as patience lasts.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (ShowRequestListener::SendShowRequest(m_socketPath, static_cast<int>(std::max<long>(left.count(), 1))))
            return Claim::Shown;
        if (TryLock()) return Claim::Run;
        if (Clock::now() + kPause >= deadline) return Claim::Unanswered;
        std::this_thread::sleep_for(kPause);
        if (TryLock()) return Claim::Run;
    }
}

SingleInstance::~SingleInstance() { Close(); }

void SingleInstance::Close() {
    if (m_fd < 0) return;
    ::close(m_fd);  // drops the lock; the file stays for the next start
    m_fd = -1;
}

void SingleInstance::CloseAndRemove() {
    if (m_fd < 0) return;
    ::unlink(m_lockPath.c_str());
    Close();
    const std::string folder = m_lockPath.substr(0, m_lockPath.rfind('/'));
    if (folder == OwnTempFolder()) ::rmdir(folder.c_str());
}

} // namespace platform
