#pragma once
// Serialises the writers of one file between threads and processes: an
// exclusive flock on "<file>.lock" beside it, held for the lifetime of the
// object. The kernel drops the lock when its holder ends, however it ends.
//
// While the lock is held no other writer of the file is at work, so whatever
// temporary files a writer of it left behind belong to a writer that died:
// they are removed then.
#include <string>

namespace platform {

class FileLock {
public:
    // Blocks until the lock is held, or until it is clear that it cannot be
    // taken (the folder cannot hold the lock file): Held() tells which.
    explicit FileLock(const std::string& file);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace platform
