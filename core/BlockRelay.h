#pragma once
// Pieces of a stream gathered into blocks that a thread of the relay's own
// hands to a consumer, in order: the producer (a transfer's thread) goes
// back to its work while a block is written or hashed. At most `blocks`
// blocks wait at a time, so a producer faster than the consumer is held
// back instead of filling memory; the blocks' buffers go round.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CBlockRelay {
public:
    // Runs on the relay's thread with each block in order; false gives the
    // relay up.
    using Consumer = std::function<bool(const char* data, size_t size)>;

    CBlockRelay(size_t blockSize, size_t blocks, Consumer consumer)
        : m_blockSize(blockSize), m_blocks(blocks), m_consumer(std::move(consumer)) {}
    // Drops what still waits and waits for the thread.
    ~CBlockRelay();
    CBlockRelay(const CBlockRelay&) = delete;
    CBlockRelay& operator=(const CBlockRelay&) = delete;

    // Starts the thread; false when it cannot start.
    bool Start();
    bool Started() const { return m_thread.joinable(); }
    // Copies the piece (the relay must be started); false once given up.
    bool Append(const char* data, size_t size);
    // Hands the last block and waits until every block was consumed; false
    // when the relay was given up.
    bool Finish();
    // Drops what waits; the consumer is called no more.
    void GiveUp();

private:
    void Run();
    // Hands the gathered block to the thread; false once given up.
    bool Hand();

    const size_t m_blockSize;
    const size_t m_blocks;
    const Consumer m_consumer;
    std::vector<char> m_block;  // being gathered, on the producer's thread

    std::mutex m_lock;
    std::condition_variable m_change;
    std::deque<std::vector<char>> m_waiting;
    std::vector<std::vector<char>> m_spare;
    bool m_finishing = false;
    bool m_givenUp = false;
    std::thread m_thread;
};
