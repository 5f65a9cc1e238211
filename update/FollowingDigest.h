#pragma once
// The MD5 digest of a file that is being downloaded, taken while it arrives:
// the transfer hands every piece to OnFileData on its way into the file, and
// a thread of its own hashes the pieces from memory (core/BlockRelay.h), so
// that when the download ends only its last bytes are left to hash and
// nothing is read back.
//
// It vouches only for a file that it saw grow from its first byte by
// appending. A piece for any other place in the file (a restart, a resume of
// bytes it did not see), a call to Invalidate(), or a file that ends another
// size than what was fed makes Finish() answer empty, and the caller hashes
// the file whole.
#include <cstdint>
#include <string>

#include "core/BlockRelay.h"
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
    std::wstring m_path;
    int64_t m_fed = 0;  // bytes fed so far; -1 once a piece came out of order
    bool m_valid = true;
    CMd5A::Context m_context;  // the relay's thread's until Finish
    int64_t m_hashed = 0;      // likewise
    // Last, so that its thread ends before what it hashes into goes.
    CBlockRelay m_relay;
};
