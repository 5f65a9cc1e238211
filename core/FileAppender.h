#pragma once
// Appends a download's pieces to its file. The first megabyte is written
// straight away; after that the pieces (a TLS record each, 16 KB) are
// gathered into blocks of kBlockSize that a thread of its own writes
// (core/BlockRelay.h), so that the transfer's thread goes back to the
// connection while the file system takes the last block (on a disk, writing
// costs about as much as receiving). Everything is written in the order
// given; at most kBlocks wait at a time, so a slow disk holds the transfer
// back instead of filling memory.
#include <cstddef>
#include <cstdint>

#include "core/BlockRelay.h"

class CFileAppender {
public:
    static constexpr uint64_t kInlineBytes = 1 << 20;
    static constexpr size_t kBlockSize = 512 * 1024;
    static constexpr size_t kBlocks = 8;

    // fd stays the caller's; it is written until Finish.
    explicit CFileAppender(int fd);
    ~CFileAppender() { Finish(); }
    CFileAppender(const CFileAppender&) = delete;
    CFileAppender& operator=(const CFileAppender&) = delete;

    // Copies the piece to be written; false once a write has failed.
    bool Append(const char* data, size_t size);
    // Waits until every piece is in the file; false when a write failed.
    bool Finish();

private:
    const int m_fd;
    uint64_t m_appended = 0;
    bool m_failed = false;  // a write on the caller's thread failed
    CBlockRelay m_relay;
};
