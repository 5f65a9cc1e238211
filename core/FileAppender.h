#pragma once
// Appends a download's pieces to its file. The first megabyte is written
// straight away; after that the pieces (a TLS record each, 16 KB) are
// gathered into blocks of kBlockSize that a thread of its own writes, so that
// the transfer's thread goes back to the connection while the file system
// takes the last block (on a disk, writing costs about as much as
// receiving). Everything is written in the order given; at most kBlocks wait
// at a time, so a slow disk holds the transfer back instead of filling
// memory.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class CFileAppender {
public:
    static constexpr uint64_t kInlineBytes = 1 << 20;
    static constexpr size_t kBlockSize = 512 * 1024;
    static constexpr size_t kBlocks = 8;

    // fd stays the caller's; it is written until Finish.
    explicit CFileAppender(int fd) : m_fd(fd) {}
    ~CFileAppender() { Finish(); }
    CFileAppender(const CFileAppender&) = delete;
    CFileAppender& operator=(const CFileAppender&) = delete;

    // Copies the piece to be written; false once a write has failed.
    bool Append(const char* data, size_t size);
    // Waits until every piece is in the file; false when a write failed.
    bool Finish();

private:
    void Run();
    // Hands the gathered block to the thread; false once a write failed.
    bool Hand();

    const int m_fd;
    uint64_t m_appended = 0;
    bool m_failed = false;  // guarded by m_lock once the thread runs
    bool m_finishing = false;
    std::mutex m_lock;
    std::condition_variable m_change;
    std::vector<char> m_block;  // being gathered, on the caller's thread
    std::deque<std::vector<char>> m_waiting;
    std::vector<std::vector<char>> m_spare;
    std::thread m_thread;
};
