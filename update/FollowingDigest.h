#pragma once
// The MD5 digest of a file that is being written, taken while it is written:
// a thread of its own reads what has reached the file so far and hashes it,
// so that when the download ends only its last bytes are left to hash.
//
// It holds only for a file that grows by appending. Whoever writes the file
// calls Invalidate() before anything that may shorten or rewrite it; Finish()
// then answers empty, as it does after a read error or when the file ended
// shorter than what was hashed, and the caller hashes the file whole.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Md5.h"

class CFollowingDigest {
public:
    // Starts following path (which may not exist yet: it is hashed from its
    // first byte once it does).
    explicit CFollowingDigest(std::wstring path);
    // Stops following and waits for the thread.
    ~CFollowingDigest();
    CFollowingDigest(const CFollowingDigest&) = delete;
    CFollowingDigest& operator=(const CFollowingDigest&) = delete;

    // More bytes may have arrived (the thread also looks by itself now and
    // then).
    void Poke();
    void Invalidate();
    // The writer has closed the file: the digest of the whole file as it is
    // now, in lower-case hexadecimal; empty when the follower cannot vouch
    // for it.
    std::string Finish();

private:
    void Follow();
    // Hashes what the file holds beyond what was hashed; false on an error
    // or a file that got shorter.
    bool CatchUp(int fd);

    std::wstring m_path;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_poked = false;
    bool m_finishing = false;
    bool m_stopping = false;
    bool m_valid = true;
    bool m_done = false;

    CMd5A::Context m_context;
    int64_t m_hashed = 0;
    std::vector<unsigned char> m_block;  // what one read brings
    std::thread m_thread;
};
