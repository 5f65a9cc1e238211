#pragma once
// The MD5 digest of a file that is being downloaded, taken while it arrives:
// the transfer hands every piece to Feed on its way into the file, and a
// thread of its own hashes the pieces from memory, so that when the download
// ends only its last bytes are left to hash and nothing is read back.
//
// It vouches only for a file that it saw grow from its first byte by
// appending. A piece for any other place in the file (a restart, a resume of
// bytes it did not see), a call to Invalidate(), or a file that ends another
// size than what was fed makes Finish() answer empty, and the caller hashes
// the file whole.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/HttpClient.h"
#include "core/Md5.h"

class CFollowingDigest final : public CHttpClient::DataTap {
public:
    // Pieces are gathered into blocks of this size for the thread; at most
    // kBlocks wait, so a transfer faster than the digest is held back rather
    // than filling memory.
    static constexpr size_t kBlockSize = 1 << 20;
    static constexpr size_t kBlocks = 16;

    // Follows the download into path.
    explicit CFollowingDigest(std::wstring path);
    // Stops following and waits for the thread.
    ~CFollowingDigest();
    CFollowingDigest(const CFollowingDigest&) = delete;
    CFollowingDigest& operator=(const CFollowingDigest&) = delete;

    // A piece on its way into the file at fileOffset (the transfer's thread).
    void OnFileData(int64_t fileOffset, const char* data, size_t size) override;
    void Invalidate();
    // The transfers have ended and closed the file: the digest of the whole
    // file, in lower-case hexadecimal; empty when the follower cannot vouch
    // for it.
    std::string Finish();

private:
    void Follow();
    // Hands the gathered block to the thread.
    void Hand();

    std::wstring m_path;
    int64_t m_fed = 0;             // bytes fed so far (the feeding thread's)
    std::vector<unsigned char> m_block;  // being gathered

    std::mutex m_lock;
    std::condition_variable m_change;
    std::deque<std::vector<unsigned char>> m_waiting;
    std::vector<std::vector<unsigned char>> m_spare;
    bool m_finishing = false;
    bool m_stopping = false;
    bool m_valid = true;

    CMd5A::Context m_context;      // the thread's until it ended
    int64_t m_hashed = 0;
    std::thread m_thread;
};
